// The real executable under resource limits that a hostile environment can
// set: a file-size limit on the file that standard output names, and an
// address-space limit just above what the program needs to start. A run ends
// with its line or its report, or with status 1 where output was lost; it is
// never killed by a signal and never writes on standard error.
//
// No meter is needed: COM2_DEVICE names a path that cannot be opened.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"

namespace {

const std::string kNoDevice = "/nonexistent/phm210-test-port";

RunResult RunLimited(const std::vector<std::string>& arguments,
                     std::vector<std::pair<int, rlim_t>> resourceLimits = {},
                     StdoutKind stdoutKind = StdoutKind::Pipe) {
  RunOptions options;
  options.arguments = arguments;
  options.environment = {{"COM2_DEVICE", kNoDevice}, {"LC_ALL", "C"}};
  options.stdoutKind = stdoutKind;
  options.resourceLimits = std::move(resourceLimits);
  return RunProgram(ProgramUnderTest(), options);
}

std::string Describe(const std::vector<std::string>& arguments) {
  std::string text = "phm210";
  for (const std::string& argument : arguments) text += " " + argument;
  return text;
}

// ---------------------------------------------------------------------------
// A file-size limit: the write that would pass it fails, and the run ends
// with status 1 as for any output that is lost, with the bytes that fitted.

struct FileSizeCase {
  std::vector<std::string> arguments;
  std::string output;  // the whole output without a limit
  int exitStatus;      // without a limit
};

void PrintTo(const FileSizeCase& c, std::ostream* out) {
  *out << Describe(c.arguments);
}

class FileSizeLimit : public ::testing::TestWithParam<FileSizeCase> {};

TEST_P(FileSizeLimit, LostOutputEndsWithStatus1) {
  if (UnderWine()) {
    GTEST_SKIP() << "a file-size limit is a POSIX resource limit: under Wine "
                    "it limits Wine's own files too";
  }
  const FileSizeCase& c = GetParam();
  const RunResult whole = RunLimited(c.arguments, {}, StdoutKind::File);
  ASSERT_EQ(whole.exitStatus, c.exitStatus);
  ASSERT_EQ(whole.output.substr(0, c.output.size()), c.output);
  const rlim_t size = whole.output.size();

  struct Limit {
    rlim_t bytes;
    int exitStatus;
  };
  // The exact size still holds the whole output; one byte less loses its end.
  const Limit limits[] = {{0, 1}, {5, 1}, {size - 1, 1}, {size, c.exitStatus}};
  for (const Limit& limit : limits) {
    SCOPED_TRACE("file size limit " + std::to_string(limit.bytes));
    const RunResult run = RunLimited(c.arguments, {{RLIMIT_FSIZE, limit.bytes}},
                                     StdoutKind::File);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, limit.exitStatus);
    EXPECT_EQ(run.output, whole.output.substr(0, limit.bytes));
    EXPECT_EQ(run.stderrOutput, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    ResultLineAndReport, FileSizeLimit,
    ::testing::Values(FileSizeCase{{"titre"}, "PHM210 en Com2:\r\n", 0},
                      FileSizeCase{
                          {"ea", "abc"}, "Exception EConvertError", 1}),
    [](const auto& info) { return info.index == 0 ? "Line" : "Report"; });

// ---------------------------------------------------------------------------
// An address-space limit. Below some limit the program cannot start at all:
// the kernel refuses the exec, or the dynamic loader cannot map a library or
// set up the first thread. Neither runs any of the program's code, and both
// end with status 127, which the program itself never uses (its statuses are
// 0, 1 and 203); the loader says why on standard error. (Further down still,
// the kernel kills a half-made process with SIGSEGV; the sweep stays above
// that, where the loader runs and answers for itself.) At every limit at
// which the program does start, its run ends as it does without a limit.
// With the C++ runtime linked in, the program starts in less than 4 MiB;
// below 2 MiB the loader cannot map the C library, and the kernel's SIGSEGV
// comes only below 1 MiB.

bool NotStarted(const RunResult& run) {
  if (run.exitStatus != 127 || !run.output.empty()) return false;
  const std::string& message = run.stderrOutput;
  return message.empty() ||  // execve itself failed in the test's child
         message.find("error while loading shared libraries") !=
             std::string::npos ||
         message.find("cannot allocate TLS") != std::string::npos ||
         // the same from a statically linked program's own start-up
         message.find("Cannot allocate TLS") != std::string::npos;
}

// A statically linked program has no loader to say why it cannot start:
// one that the kernel could map but not give its first stack pages dies of
// SIGSEGV before any of its code runs, having written nothing.
bool DiedBeforeItsCode(const RunResult& run) {
  return run.signal == SIGSEGV && run.output.empty() &&
         run.stderrOutput.empty();
}

std::string Summary(const RunResult& run) {
  return "status " + std::to_string(run.exitStatus) + ", signal " +
         std::to_string(run.signal) + ", stdout \"" + run.output.substr(0, 80) +
         "\", stderr \"" + run.stderrOutput.substr(0, 160) + "\"";
}

// A lack of memory may fail a run whose command obtains memory (the port's
// name), with the report of its kind.
bool IsOutOfMemoryReport(const RunResult& run) {
  const std::string start =
      "Exception EOutOfMemory dans le module " + ProgramFileName() + " \xE0 ";
  const std::string end =
      ".\nM\xE9"
      "moire insuffisante.\r\n";
  return run.exitStatus == 1 && run.signal == 0 && run.stderrOutput.empty() &&
         run.output.size() == start.size() + 8 + end.size() &&
         run.output.compare(0, start.size(), start) == 0 &&
         run.output.find_first_not_of("0123456789ABCDEF", start.size()) ==
             start.size() + 8 &&
         run.output.compare(start.size() + 8, end.size(), end) == 0;
}

struct MemoryCase {
  std::vector<std::string> arguments;
  bool mayLackMemory;  // the command obtains memory
};

void PrintTo(const MemoryCase& c, std::ostream* out) {
  *out << Describe(c.arguments);
}

class AddressSpaceLimit : public ::testing::TestWithParam<MemoryCase> {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves far more address space "
                    "than any limit here";
#endif
    const char* launcher = std::getenv("PHM210_LAUNCHER");
    if (launcher != nullptr && *launcher != '\0') {
      GTEST_SKIP() << "the limit would apply to the launcher, not the program";
    }
  }
};

// The lowest address-space limit at which the program starts, to a page.
// Starting does not depend on the command, so a command line that ends at
// once serves. The search begins at 16 pages, where no program can be
// mapped (a statically linked one needs no loader, so it starts far lower
// than a dynamic one); at 256 MiB the program starts.
rlim_t StartingThreshold(rlim_t page) {
  const auto notStartedAt = [](rlim_t bytes) {
    const RunResult run = RunLimited({"titre"}, {{RLIMIT_AS, bytes}});
    return NotStarted(run) || DiedBeforeItsCode(run);
  };
  rlim_t started = rlim_t{256} << 20;
  rlim_t notStarted = 16 * page;
  if (!notStartedAt(notStarted)) return 0;
  while (started - notStarted > page) {
    const rlim_t middle =
        (notStarted + (started - notStarted) / 2) / page * page;
    (notStartedAt(middle) ? notStarted : started) = middle;
  }
  return started;
}

// Runs at every limit, many at once: a reading waits out its 1 s time limit.
std::vector<RunResult> RunAtLimits(const std::vector<std::string>& arguments,
                                   const std::vector<rlim_t>& limits) {
  std::vector<RunResult> results(limits.size());
  constexpr std::size_t kThreadCount = 32;
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreadCount; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = t; i < limits.size(); i += kThreadCount) {
        results[i] = RunLimited(arguments, {{RLIMIT_AS, limits[i]}});
      }
    });
  }
  for (auto& thread : threads) thread.join();
  return results;
}

TEST_P(AddressSpaceLimit, EveryRunThatStartsEndsAsDefined) {
  const MemoryCase& c = GetParam();
  const RunResult reference = RunLimited(c.arguments);
  ASSERT_EQ(reference.signal, 0);
  ASSERT_EQ(reference.stderrOutput, "");
  ASSERT_FALSE(reference.output.empty());

  const rlim_t page = static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  const rlim_t threshold = StartingThreshold(page);
  ASSERT_NE(threshold, 0u)
      << "under a 16-page limit the program was started all the same";

  // Page by page across the threshold and 256 KiB above it, where the heap
  // has nothing to give, then 64 KiB at a time to 4 MiB above it.
  std::vector<rlim_t> limits;
  for (rlim_t bytes = threshold - 16 * page; bytes < threshold + (256 << 10);
       bytes += page) {
    limits.push_back(bytes);
  }
  for (rlim_t bytes = threshold + (256 << 10); bytes <= threshold + (4 << 20);
       bytes += 64 << 10) {
    limits.push_back(bytes);
  }
  const std::vector<RunResult> runs = RunAtLimits(c.arguments, limits);
  std::size_t startedRuns = 0;
  for (std::size_t i = 0; i < limits.size(); ++i) {
    const RunResult& run = runs[i];
    if (NotStarted(run)) continue;
    // Near the threshold the stack's random place decides whether there is
    // room for it; well above it, a SIGSEGV is the program's own.
    if (limits[i] < threshold + 32 * page && DiedBeforeItsCode(run)) continue;
    ++startedRuns;
    const bool asDefined = run.signal == 0 && run.stderrOutput.empty() &&
                           run.exitStatus == reference.exitStatus &&
                           run.output == reference.output;
    EXPECT_TRUE(asDefined || (c.mayLackMemory && IsOutOfMemoryReport(run)))
        << "address-space limit " << limits[i] << " (threshold " << threshold
        << "): " << Summary(run);
  }
  // The threshold moves by a page or two from run to run (the stack's place
  // is random), but nearly every limit above it must have started.
  EXPECT_GE(startedRuns + 32, limits.size());
}

std::string CommandLineName(const ::testing::TestParamInfo<MemoryCase>& info) {
  const char* names[] = {"ConvertError", "Overflow", "Title", "Reading"};
  return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(CommandLines, AddressSpaceLimit,
                         ::testing::Values(MemoryCase{{"ea", "abc"}, false},
                                           MemoryCase{{"ea", "1e400"}, false},
                                           MemoryCase{{"titre"}, false},
                                           MemoryCase{{"ead", "0"}, true}),
                         CommandLineName);

}  // namespace
