// What log and read do with a record that is there already and with a port
// that is no use: a record takes only rows that read back under its column
// line, and a port held by another program, or a path that is no serial
// port, is said as such, with status 1 and no row.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"
#include "lab_session.h"
#include "run_program.h"
#include "scratch_files.h"
#include "simulated_meter.h"
#include "test_locales.h"

namespace {

using namespace std::chrono_literals;

RunResult Lab(const std::vector<std::string>& arguments,
              const EnvironmentSettings& environment = {{"LC_ALL", "C"}}) {
  RunOptions options;
  options.arguments = arguments;
  options.environment = environment;
  options.stdoutKind = StdoutKind::File;
  return RunProgram(BuiltProgram("phm210-lab"), options);
}

std::vector<std::string> Session(const SimulatedMeter& meter,
                                 const std::string& output,
                                 const std::vector<std::string>& options) {
  std::vector<std::string> arguments = {
      "--port", meter.DevicePath(), "log", "--interval", "0", "--count",
      "2",      "--output",         output};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return arguments;
}

class LogAppend : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    const auto environment = LocaleEnvironment(GetParam());
    if (!environment) GTEST_SKIP() << GetParam() << " cannot be had here";
    environment_ = *environment;
  }
  EnvironmentSettings environment_;
};

// The first session makes the record; the second appends to it, or is
// refused with status 2 and the record left as it was.
TEST_P(LogAppend, OnlyToARecordOfTheSameFormatAndChannels) {
  const struct Case {
    std::vector<std::string> first, second;
    int status;
    std::string why;  // part of the refusal
  } cases[] = {
      {{"--channels", "ph,mv"}, {"--channels", "ph,mv"}, 0, ""},
      {{"--channels", "ph,mv"},
       {"--channels", "ph,mv,temp"},
       2,
       "its rows have the columns seq,time,elapsed_s,ph,mv,status,"
       "latency_ms; this session's would have seq,time,elapsed_s,ph,mv,"
       "temp_c,status,latency_ms"},
      {{"--channels", "ph"},
       {"--channels", "ph", "--stable", "0.02/0.3s"},
       2,
       "its rows have the columns"},
      {{"--channels", "ph"},
       {"--channels", "ph", "--format", "ndjson"},
       2,
       "it is a record in CSV; this session writes NDJSON"},
      {{"--format", "ndjson", "--channels", "ph,mv"},
       {"--format", "ndjson", "--channels", "mv,ph"},
       0,
       ""},
      {{"--format", "ndjson", "--channels", "ph,mv"},
       {"--format", "ndjson", "--channels", "temp"},
       2,
       "its rows have the columns"},
      {{"--format", "ndjson"},
       {},
       2,
       "it is a record in NDJSON; this session writes CSV"},
  };
  SimulatedMeter meter({"--ph", "7.01", "--mv", "-12", "--temp", "25"});
  const ScratchDirectory scratch("lab-append-kinds");
  int number = 0;
  for (const Case& c : cases) {
    const std::string record = scratch / ("record" + std::to_string(++number));
    SCOPED_TRACE(record);
    ASSERT_EQ(Lab(Session(meter, record, c.first), environment_).exitStatus, 0);
    const std::string before = FileBytes(record);
    std::vector<std::string> second = c.second;
    second.push_back("--append");
    const RunResult run = Lab(Session(meter, record, second), environment_);
    EXPECT_EQ(run.exitStatus, c.status) << run.stderrOutput;
    EXPECT_EQ(run.output, "");
    if (c.status == 0) {
      const std::string after = FileBytes(record);
      EXPECT_TRUE(after.starts_with(before)) << after;
      EXPECT_NE(after.find(c.second.empty() || c.second[0] != "--format"
                               ? "\n# phm210-lab "
                               : "\n{\"kind\":\"start\"",
                           before.size() - 1),
                std::string::npos)
          << after;
      continue;
    }
    EXPECT_EQ(FileBytes(record), before);
    EXPECT_TRUE(run.stderrOutput.starts_with("phm210-lab: cannot append to " +
                                             record + ": " + c.why))
        << run.stderrOutput;
    // Refused before the port was touched: the meter was never asked.
    EXPECT_EQ(run.stderrOutput.find("samples in"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, LogAppend,
                         ::testing::ValuesIn(LabTestLocales()),
                         [](const auto& info) {
                           return LocaleTestName(info.param);
                         });

TEST(LogAppendTo, WhatIsNoRecordIsLeftAlone) {
  SimulatedMeter meter({"--ph", "7.01"});
  const ScratchDirectory scratch("lab-append-foreign");
  const std::string text = scratch / "notes.txt";
  std::ofstream(text) << "earlier\n";
  const std::string comments = scratch / "comments.csv";
  std::ofstream(comments) << "# phm210-lab 1.0\n# port: x\n";
  // Memory stays bounded: a gigabyte with no line end is read as a stream.
  const std::string sparse = scratch / "sparse.csv";
  std::ofstream(sparse).close();
  std::filesystem::resize_file(sparse, std::uintmax_t{1} << 30);
  for (const std::string& path : {text, comments, sparse}) {
    SCOPED_TRACE(path);
    RunOptions options;
    options.arguments = Session(meter, path, {"--append"});
    options.environment = {{"LC_ALL", "C"}};
#if !defined(__SANITIZE_ADDRESS__)
    // The address sanitizer reserves far more address space than any
    // limit that shows a bound; there the behaviour alone is checked.
    options.resourceLimits = {{RLIMIT_AS, rlim_t{256} << 20}};
#endif
    const RunResult run = RunProgram(BuiltProgram("phm210-lab"), options);
    EXPECT_EQ(run.exitStatus, 2) << run.stderrOutput;
    EXPECT_EQ(run.stderrOutput, "phm210-lab: cannot append to " + path +
                                    ": it is no record of phm210-lab log; "
                                    "give another --output\n");
  }
  EXPECT_EQ(FileBytes(text), "earlier\n");
  EXPECT_EQ(std::filesystem::file_size(sparse), std::uintmax_t{1} << 30);
}

// A device or a FIFO is no file to append to: one that never ends
// (/dev/zero) or reads nothing back (/dev/full), or a FIFO with no writer,
// would hold the session before its first sample. Each is refused at once,
// and so is the electrode's history there.
TEST(LogAppendTo, WhatIsNoRegularFileIsRefusedAtOnce) {
  SimulatedMeter meter({"--ph", "7.01"});
  const ScratchDirectory scratch("lab-append-device");
  const std::string fifo = scratch / "fifo.csv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string refusal =
      ": it is no regular file (a device, a FIFO or a folder): rows are "
      "appended to a file; give another --output\n";
  for (const std::string& path :
       {std::string("/dev/full"), std::string("/dev/zero"), fifo,
        scratch.Path()}) {
    SCOPED_TRACE(path);
    RunOptions options;
    options.arguments = Session(meter, path, {"--append"});
    options.environment = {{"LC_ALL", "C"}};
    const RunResult run = RunProgram(BuiltProgram("phm210-lab"), options);
    EXPECT_EQ(run.exitStatus, 2) << run.stderrOutput;
    EXPECT_EQ(run.stderrOutput,
              "phm210-lab: cannot append to " + path + refusal);
  }
}

TEST(LogAppendTo, ARecordCutShortGetsTheSessionOnANewLine) {
  SimulatedMeter meter({"--ph", "7.01"});
  const ScratchDirectory scratch("lab-append-cut");
  for (const std::string format : {"csv", "ndjson"}) {
    SCOPED_TRACE(format);
    const std::string record = scratch / format;
    ASSERT_EQ(Lab(Session(meter, record, {"--format", format})).exitStatus, 0);
    // A copy that lost its last line end, and a few bytes more.
    std::string cut = FileBytes(record);
    cut.resize(cut.size() - 4);
    std::ofstream(record, std::ios::trunc) << cut;
    const RunResult run =
        Lab(Session(meter, record, {"--format", format, "--append"}));
    EXPECT_EQ(run.exitStatus, 0) << run.stderrOutput;
    const std::string after = FileBytes(record);
    ASSERT_TRUE(after.starts_with(cut + "\n")) << after;
    EXPECT_TRUE(after.substr(cut.size() + 1)
                    .starts_with(format == "csv" ? "# phm210-lab "
                                                 : "{\"kind\":\"start\""))
        << after;
  }
}

// Every way a port can be no use: status 1 with the reason, nothing on
// standard output and no record file made.
TEST(PortProblems, APathThatIsNoSerialPortIsSaidAsSuch) {
  const ScratchDirectory scratch("lab-no-port");
  const std::string file = scratch / "file";
  std::ofstream(file) << "not a port\n";
  const std::string missing = scratch / "missing";
  const struct {
    std::string port, problem;
  } cases[] = {
      {file, "is a regular file, not a serial port"},
      {scratch.Path(), "is a directory, not a serial port"},
      {missing, "cannot be opened: No such file or directory"},
      // A device that every shell has open: no terminal, not held.
      {"/dev/null", "is a character device but no terminal, not a serial port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    const std::string message =
        "phm210-lab: no reading: the port " + c.port + " " + c.problem + "\n";
    const std::string record = scratch / "record.csv";
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{
             {"read"},
             {"log", "--interval", "0", "--count", "2"},
             {"log", "--interval", "0", "--count", "2", "--output", record},
             {"titrate"},
             {"electrode", "--buffers", "4.01,7.00"}}) {
      std::vector<std::string> arguments = {"--port", c.port};
      arguments.insert(arguments.end(), command.begin(), command.end());
      const RunResult run = Lab(arguments);
      EXPECT_EQ(run.exitStatus, 1) << command[0];
      EXPECT_EQ(run.output, "");
      EXPECT_EQ(run.stderrOutput, message);
      EXPECT_FALSE(std::filesystem::exists(record));
    }
  }
  EXPECT_EQ(FileBytes(file), "not a port\n");
}

// Whether the text has `lead` followed by a number (a pid).
bool HasHolderLine(const std::string& text, const std::string& lead) {
  const std::size_t at = text.find(lead);
  return at != std::string::npos && at + lead.size() < text.size() &&
         std::isdigit(static_cast<unsigned char>(text[at + lead.size()]));
}

TEST(PortProblems, APortHeldByAnotherProgramNamesItsHolder) {
  SimulatedMeter meter({"--ph", "7.01"});
  const ScratchDirectory scratch("lab-held");
  BackgroundRun holder(BuiltProgram("phm210-lab"),
                       {"--port", meter.DevicePath(), "log", "--interval",
                        "100ms", "--duration", "30s"});
  // The holder has the port once its first row is out.
  ASSERT_TRUE(Eventually(
      "the holder's first row",
      [&] { return holder.Output().find("\n1,") != std::string::npos; }, 30s,
      [&] { return holder.Output() + holder.Errors(); }));
  const std::string held = "phm210-lab: no reading: the port " +
                           meter.DevicePath() + " is held by phm210-lab, pid ";
  const std::string record = scratch / "second.csv";
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{
           {"read"},
           {"log", "--interval", "100ms", "--count", "3"},
           {"log", "--interval", "100ms", "--count", "3", "--output",
            record}}) {
    SCOPED_TRACE(command.back());
    std::vector<std::string> arguments = {"--port", meter.DevicePath()};
    arguments.insert(arguments.end(), command.begin(), command.end());
    const RunResult run = Lab(arguments);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(run.stderrOutput.starts_with(held)) << run.stderrOutput;
    EXPECT_TRUE(HasHolderLine(run.stderrOutput, held)) << run.stderrOutput;
    EXPECT_EQ(run.stderrOutput.find('\n'), run.stderrOutput.size() - 1);
  }
  EXPECT_FALSE(std::filesystem::exists(record));

  // The driver's trace names the holder too; what it prints is as before.
  RunOptions driver;
  driver.arguments = {"ead", "0"};
  driver.environment = {{"COM2_DEVICE", meter.DevicePath()},
                        {"LC_ALL", "C"},
                        {"PHM210_TRACE", "1"}};
  const RunResult traced = RunProgram(BuiltProgram("phm210"), driver);
  EXPECT_EQ(traced.output, "-777\r\n");
  EXPECT_TRUE(HasHolderLine(
      traced.stderrOutput, meter.DevicePath() + " is held by phm210-lab, pid "))
      << traced.stderrOutput;

  holder.Signal(SIGTERM);
  EXPECT_EQ(holder.Wait(), 0);
}

}  // namespace
