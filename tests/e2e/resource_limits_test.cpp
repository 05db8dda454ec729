// The real executable under resource limits that a hostile environment can
// set: a file-size limit on the file that standard output names. A run ends
// with its line or its report, or with status 1 where output was lost; it is
// never killed by a signal and never writes on standard error.
//
// No meter is needed: COM2_DEVICE names a path that cannot be opened.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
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

}  // namespace
