// phm210-lab as users run it, against the simulated meter: exact bytes on
// standard output where they are fixed, the structure of rows where times
// vary, and every exit status.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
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

const std::string kNoDevice = "/nonexistent/phm210-lab-test-port";

RunResult Lab(const std::vector<std::string>& arguments,
              StdoutKind stdoutKind = StdoutKind::File) {
  RunOptions options;
  options.arguments = arguments;
  options.environment = {{"LC_ALL", "C"}, {"COM2_DEVICE", kNoDevice}};
  options.stdoutKind = stdoutKind;
  return RunProgram(BuiltProgram("phm210-lab"), options);
}

std::vector<std::string> WithPort(const SimulatedMeter& meter,
                                  std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"--port", meter.DevicePath()});
  return arguments;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  EXPECT_TRUE(SplitWholeLines(text, lines)) << "a row is cut: " << text;
  return lines;
}

std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = row.find(',', start);
    cells.push_back(row.substr(start, comma - start));
    if (comma == std::string::npos) return cells;
    start = comma + 1;
  }
}

// The rows of a CSV record: lines after the comments and the column line.
std::vector<std::vector<std::string>> CsvRows(const std::string& text,
                                              std::string* columns = nullptr) {
  std::vector<std::vector<std::string>> rows;
  bool columnsSeen = false;
  for (const std::string& line : Lines(text)) {
    if (line.starts_with("# ")) continue;
    if (!columnsSeen) {
      columnsSeen = true;
      if (columns != nullptr) *columns = line;
      continue;
    }
    rows.push_back(Cells(line));
  }
  return rows;
}

// Whether `text` has the shape of `pattern`, where 9 stands for any digit,
// '+' for a sign and every other character for itself.
bool HasShape(const std::string& text, const std::string& pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char want = pattern[i];
    const char got = text[i];
    const bool fits = want == '9'   ? (got >= '0' && got <= '9')
                      : want == '+' ? (got == '+' || got == '-')
                                    : got == want;
    if (!fits) return false;
  }
  return true;
}

// ISO-8601 local time with offset, to the millisecond.
bool IsTimestamp(const std::string& text) {
  return HasShape(text, "9999-99-99T99:99:99.999+99:99");
}

// A number of milliseconds with one decimal.
bool IsTenthsOfMilliseconds(const std::string& text) {
  const std::size_t point = text.find('.');
  return point != std::string::npos && point > 0 &&
         HasShape(text, std::string(point, '9') + ".9");
}

// A case run under each of the test locales: the plain one and one with a
// decimal comma, where messages and text for people take the comma and
// records, arguments and typed input keep to the one number policy.
class LabInLocale : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    environment_ = LocaleEnvironment(GetParam());
    if (!environment_) GTEST_SKIP() << GetParam() << " cannot be had here";
  }
  bool Comma() const { return GetParam() != "C.UTF-8"; }
  // Text for people as the locale writes it: each '.' a ',' with a comma.
  std::string ForPeople(std::string text) const {
    if (Comma()) std::replace(text.begin(), text.end(), '.', ',');
    return text;
  }
  RunResult Run(const std::vector<std::string>& arguments,
                StdoutKind stdoutKind = StdoutKind::File) const {
    RunOptions options;
    options.arguments = arguments;
    options.environment = *environment_;
    options.environment.emplace_back("COM2_DEVICE", kNoDevice);
    options.stdoutKind = stdoutKind;
    return RunProgram(BuiltProgram("phm210-lab"), options);
  }
  std::optional<EnvironmentSettings> environment_;
};

std::string LocaleCaseName(const ::testing::TestParamInfo<std::string>& info) {
  return LocaleTestName(info.param);
}

// Runs of equal characters written once: "oooDDoo" gives "oDo".
std::string Runs(const std::string& text) {
  std::string runs;
  for (const char c : text) {
    if (runs.empty() || runs.back() != c) runs.push_back(c);
  }
  return runs;
}

class LabReadIn : public LabInLocale {};
INSTANTIATE_TEST_SUITE_P(Locales, LabReadIn,
                         ::testing::ValuesIn(LabTestLocales()), LocaleCaseName);

// Text for people in the locale's decimal mark, records always with '.'.
TEST_P(LabReadIn, PrintsEachFormat) {
  SimulatedMeter meter({"--ph", "7.01", "--mv", "-123", "--temp", "25"});
  const struct {
    std::vector<std::string> arguments;
    std::string output;
  } cases[] = {
      {{"read"}, ForPeople("7.01\n")},
      {{"read", "--channel", "mv"}, "-123\n"},
      {{"read", "--channel", "temp", "--format", "json"}, "{\"temp_c\":25}\n"},
      {{"read", "--channel", "all"}, ForPeople("ph 7.01\nmv -123\ntemp 25\n")},
      {{"read", "--channel", "all", "--format", "csv"},
       "ph,mv,temp_c\n7.01,-123,25\n"},
      {{"read", "--channel", "all", "--format", "json"},
       "{\"ph\":7.01,\"mv\":-123,\"temp_c\":25}\n"},
      {{"read", "--format", "csv"}, "ph\n7.01\n"},
  };
  for (const auto& c : cases) {
    const RunResult run = Run(WithPort(meter, c.arguments));
    EXPECT_EQ(run.exitStatus, 0) << c.output << run.stderrOutput;
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.stderrOutput, "");
  }
  // The port option also after the command.
  const RunResult after =
      Run({"read", "--port", meter.DevicePath(), "--channel", "temp"});
  EXPECT_EQ(after.exitStatus, 0) << after.stderrOutput;
  EXPECT_EQ(after.output, "25\n");
}

TEST(LabRead, NoUsableReadingIsStatusOne) {
  const struct {
    std::vector<std::string> simulator;
    std::string problem;
  } cases[] = {
      {{"--silent"}, "no-reply"},
      {{"--raw-ph", "pH: 7.0x"}, "unreadable"},
      // Beyond the double range: the driver ends its run; the companion
      // just has no value.
      {{"--raw-ph", "1e400"}, "unreadable"},
  };
  for (const auto& c : cases) {
    SimulatedMeter meter(c.simulator);
    const RunResult run = Lab(WithPort(meter, {"read"}));
    EXPECT_EQ(run.exitStatus, 1) << c.problem;
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.stderrOutput.find(c.problem), std::string::npos)
        << run.stderrOutput;
  }
  const RunResult absent = Lab({"--port", kNoDevice, "read"});
  EXPECT_EQ(absent.exitStatus, 1);
  EXPECT_EQ(absent.stderrOutput,
            "phm210-lab: no reading: the port " + kNoDevice +
                " cannot be opened: No such file or directory\n");
}

TEST(LabRead, DefaultPortIsTheDriversCom2) {
  SimulatedMeter meter({"--ph", "4.01"});
  RunOptions options;
  options.arguments = {"read"};
  options.environment = {{"LC_ALL", "C"}, {"COM2_DEVICE", meter.DevicePath()}};
  const RunResult run = RunProgram(BuiltProgram("phm210-lab"), options);
  EXPECT_EQ(run.exitStatus, 0) << run.stderrOutput;
  EXPECT_EQ(run.output, "4.01\n");
}

TEST(LabRead, StableReadingWaitsAWholeWindow) {
  SimulatedMeter meter({"--ph", "6.86"});
  const auto start = std::chrono::steady_clock::now();
  const RunResult run =
      Lab(WithPort(meter, {"read", "--stable", "0.01/1s", "--timeout", "20s"}));
  EXPECT_EQ(run.exitStatus, 0) << run.stderrOutput;
  EXPECT_EQ(run.output, "6.86\n");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
}

// The last value and its spread, the spread at the reading's resolution
// (never 0.09999999999999964), in the locale's decimal mark.
TEST_P(LabReadIn, NotStableInTimeIsStatusThreeWithTheLastValue) {
  // Every answer one hundredth higher: never within 0.001.
  SimulatedMeter meter({"--ph", "7.00", "--count-up"});
  const RunResult run = Run(
      WithPort(meter, {"read", "--stable", "0.001/500ms", "--timeout", "1s"}));
  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_EQ(run.output, "");
  const std::string last = ForPeople("not stable within 1s; last ph 7.");
  const std::size_t at = run.stderrOutput.find(last);
  ASSERT_NE(at, std::string::npos) << run.stderrOutput;
  // "7.12 (spread 0.1)\n": two places at most in each number.
  const std::string rest = run.stderrOutput.substr(at + last.size());
  const std::string mark = Comma() ? "," : ".";
  const std::size_t spread = rest.find(" (spread 0" + mark);
  ASSERT_NE(spread, std::string::npos) << rest;
  EXPECT_LE(rest.find(')') - (spread + 11), 2u) << rest;
  EXPECT_LE(spread, 2u) << rest;
}

TEST(LabUsage, WrongUsageIsOneLineAndStatusTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"measure"},
      {"read", "--bogus"},
      {"read", "--channel", "ox"},
      {"read", "--format", "xml"},
      {"read", "--stable", "0.01"},
      {"read", "--stable", "--timeout", "soon"},
      {"log", "--interval", "5x"},
      {"log", "--interval", "-1s"},
      {"log", "--channels", "ph,ph"},
      {"log", "--channels", "ph,orp"},
      {"log", "--count", "3", "--duration", "1s"},
      {"log", "--count", "many"},
      {"log", "--format", "xlsx"},
      {"help", "dance"},
  };
  for (const auto& arguments : cases) {
    const RunResult run = Lab(arguments);
    std::string described;
    for (const auto& a : arguments) described += a + " ";
    EXPECT_EQ(run.exitStatus, 2) << described;
    EXPECT_EQ(run.output, "") << described;
    ASSERT_FALSE(run.stderrOutput.empty()) << described;
    EXPECT_TRUE(run.stderrOutput.starts_with("phm210-lab: ")) << described;
    EXPECT_EQ(run.stderrOutput.find('\n'), run.stderrOutput.size() - 1)
        << described << run.stderrOutput;
  }
}

// Help and version are output like any other: one that cannot be written is
// status 4 with the reason.
TEST(LabUsage, HelpOrVersionThatCannotBeWrittenIsStatusFour) {
  const struct {
    std::vector<std::string> arguments;
    std::string what;
  } cases[] = {
      {{"--version"}, "the version"},  {{"--help"}, "the help"},
      {{"help"}, "the help"},          {{"help", "log"}, "the help"},
      {{"log", "--help"}, "the help"}, {{"--describe"}, "the description"},
  };
  for (const auto& c : cases) {
    for (const StdoutKind kind :
         {StdoutKind::DevFull, StdoutKind::BrokenPipe}) {
      const RunResult run = Lab(c.arguments, kind);
      EXPECT_EQ(run.exitStatus, 4) << c.arguments.front();
      EXPECT_EQ(run.stderrOutput,
                "phm210-lab: cannot write " + c.what + " on standard output\n")
          << c.arguments.front();
    }
  }
}

TEST(LabUsage, HelpAndVersion) {
  const RunResult version = Lab({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.output, "phm210-lab " PHM210_LAB_VERSION "\n");
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--help"}, {"help", "log"}, {"log", "--help"}}) {
    const RunResult help = Lab(arguments);
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.output.find("--interval"), std::string::npos)
        << arguments.front();
  }
}

// help COMMAND and COMMAND --help show that command alone, the same bytes,
// with its own synopsis and not the list of every command again.
TEST(LabUsage, ACommandsHelpShowsThatCommandAlone) {
  for (const std::string command : {"log", "titrate", "serve"}) {
    const RunResult asked = Lab({"help", command});
    const RunResult flag = Lab({command, "--help"});
    EXPECT_EQ(asked.exitStatus, 0) << command;
    EXPECT_EQ(asked.output, flag.output) << command;
    EXPECT_EQ(flag.exitStatus, 0) << command;
    EXPECT_NE(asked.output.find("Usage: phm210-lab " + command + " [OPTIONS]"),
              std::string::npos)
        << asked.output;
    EXPECT_NE(asked.output.find("\nSynopsis:\n  " + command + " "),
              std::string::npos)
        << asked.output;
    EXPECT_EQ(asked.output.find("Commands:"), std::string::npos)
        << asked.output;
    // Another command's synopsis is not there.
    const std::string other = command == "log" ? "electrode" : "log";
    EXPECT_EQ(asked.output.find("\n  " + other + " "), std::string::npos)
        << asked.output;
  }
  // The program's own help still lists them all.
  const RunResult all = Lab({"--help"});
  EXPECT_NE(all.output.find("Commands:\n  read "), std::string::npos)
      << all.output;
}

// A word that is no command is named, with the commands there are, instead
// of CLI11's "A subcommand is required".
TEST(LabUsage, NoSuchCommandIsNamedWithTheCommands) {
  const struct {
    std::vector<std::string> arguments;
    std::string problem;
  } cases[] = {
      {{}, "a command is needed"},
      {{"--port", "/dev/null"}, "a command is needed"},
      {{"measure"}, "no command 'measure'"},
      {{"measure", "--channel", "ph"}, "no command 'measure'"},
      {{"--bogus"}, "a command is needed before '--bogus'"},
      {{"help", "dance"}, "no command 'dance'"},
      {{"rea\x1b[2Jd"}, "no command 'rea\\x1B[2Jd'"},
  };
  for (const auto& c : cases) {
    const RunResult run = Lab(c.arguments);
    EXPECT_EQ(run.exitStatus, 2) << c.problem;
    EXPECT_EQ(run.output, "") << c.problem;
    const std::string said =
        "phm210-lab: " + c.problem +
        "; the commands are: read, log, titrate, "
        "electrode, plot, analyse, report, export, serve, ";
    EXPECT_TRUE(run.stderrOutput.starts_with(said)) << run.stderrOutput;
    EXPECT_TRUE(run.stderrOutput.ends_with(", help\n")) << run.stderrOutput;
  }
}

// --describe, which completion and the documentation's checks read: one line
// per option of each command with what it takes, and the values of a fixed
// set.
TEST(LabUsage, DescribeListsEachCommandsOptions) {
  const RunResult run = Lab({"--describe"});
  ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  const std::vector<std::string> lines = Lines(run.output);
  for (const std::string expected : {
           "phm210-lab --port value",
           "phm210-lab --version flag",
           "read --stable optional",
           "read --format value text csv json",
           "read --port value",
           "log --append flag",
           "log --spool-limit value",
           "log --format value csv ndjson influx",
           "titrate --titrant value",
           "titrate --sample value",
           "titrate --threshold value",
           "electrode --buffer-set value nist technical",
           "plot file argument",
           "analyse --help flag",
           "serve --broker value",
           "help command argument",
       }) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
        << expected << "\n"
        << run.output;
  }
  // A file is read, not a meter: no --port after its name.
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "plot --port value"),
            lines.end());
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("describe"), std::string::npos) << line;
  }
  // Only alone: after a command it is an option like any unknown one.
  EXPECT_EQ(Lab({"read", "--describe"}).exitStatus, 2);
}

class LabLogIn : public LabInLocale {};
INSTANTIATE_TEST_SUITE_P(Locales, LabLogIn,
                         ::testing::ValuesIn(LabTestLocales()), LocaleCaseName);

TEST_P(LabLogIn, CsvHeaderAndRows) {
  SimulatedMeter meter({"--ph", "7.01", "--mv", "-12", "--temp", "21"});
  const RunResult run = Run(WithPort(
      // An interval no loaded machine overruns: every row is "ok".
      meter, {"log", "--interval", "1s", "--count", "3", "--channels",
              "temp,ph", "--note", "buffer 7, probe B"}));
  ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  const std::vector<std::string> lines = Lines(run.output);
  ASSERT_EQ(lines.size(), 9u) << run.output;
  EXPECT_EQ(lines[0], "# phm210-lab " PHM210_LAB_VERSION);
  EXPECT_EQ(lines[1], "# port: " + meter.DevicePath());
  EXPECT_TRUE(lines[2].starts_with("# start: "));
  EXPECT_TRUE(IsTimestamp(lines[2].substr(9))) << lines[2];
  EXPECT_EQ(lines[3], "# interval: 1s");
  EXPECT_EQ(lines[4], "# note: buffer 7, probe B");
  EXPECT_EQ(lines[5], "seq,time,elapsed_s,ph,temp_c,status,latency_ms");
  for (int k = 0; k < 3; ++k) {
    const auto cells = Cells(lines[6 + k]);
    ASSERT_EQ(cells.size(), 7u) << lines[6 + k];
    EXPECT_EQ(cells[0], std::to_string(k + 1));
    EXPECT_TRUE(IsTimestamp(cells[1])) << cells[1];
    EXPECT_EQ(cells[3], "7.01");
    EXPECT_EQ(cells[4], "21");
    EXPECT_EQ(cells[5], "ok");
    EXPECT_TRUE(IsTenthsOfMilliseconds(cells[6])) << cells[6];
  }
  // Both channels asked, in column order, for every sample.
  EXPECT_EQ(meter.Log(),
            "?RD pH\\r\n?RD t\\r\n?RD pH\\r\n?RD t\\r\n"
            "?RD pH\\r\n?RD t\\r\n");
  EXPECT_NE(run.stderrOutput.find("3 samples"), std::string::npos);
  // Samples over less than a minute show no drift; every number of the
  // summary in the locale's mark.
  EXPECT_NE(run.stderrOutput.find(
                ForPeople("  ph: min 7.01 mean 7.01 max 7.01 pH\n") +
                "  temp: min 21 mean 21 max 21 degC\n"),
            std::string::npos)
      << run.stderrOutput;
}

TEST(LabLog, StatusLineOnlyOnATerminal) {
  SimulatedMeter meter({"--ph", "7.01", "--temp", "21"});
  BackgroundOptions terminal;
  terminal.stderrTerminal = true;
  BackgroundRun session(BuiltProgram("phm210-lab"),
                        {"--port", meter.DevicePath(), "log", "--interval",
                         "50ms", "--count", "4", "--channels", "ph,temp"},
                        terminal);
  EXPECT_EQ(session.Wait(), 0);
  const std::string shown = session.Errors();
  // Redrawn in place: back to the line's start, erased, the new state.
  EXPECT_NE(shown.find("\r\x1b[K"), std::string::npos) << shown;
  EXPECT_NE(shown.find("#4  ph 7.01  temp 21  gaps 0  ----"), std::string::npos)
      << shown;
  // Taken away before the summary, and never in the rows.
  EXPECT_NE(shown.find("\r\x1b[Kphm210-lab: 4 samples"), std::string::npos);
  EXPECT_EQ(session.Output().find('\x1b'), std::string::npos);
  EXPECT_EQ(CsvRows(session.Output()).size(), 4u);

  const RunResult plain =
      Lab(WithPort(meter, {"log", "--interval", "0", "--count", "2"}));
  EXPECT_EQ(plain.stderrOutput.find('\x1b'), std::string::npos)
      << plain.stderrOutput;
}

TEST(LabRead, WaitsForADriverRunThatHoldsThePort) {
  // The driver holds the port while the meter takes 700 ms to answer.
  SimulatedMeter meter({"--ph", "7.01", "--delay", "700"});
  BackgroundOptions com2;
  com2.environment = {{"COM2_DEVICE", meter.DevicePath()}};
  BackgroundRun driver(BuiltProgram("phm210"), {"ead", "0"}, com2);
  // The driver's query has reached the meter: it holds the port.
  ASSERT_TRUE(Eventually(
      "the driver's query at the meter", [&] { return !meter.Log().empty(); },
      30s, [&] { return driver.Errors(); }));
  const RunResult run = Lab(WithPort(meter, {"read"}));
  EXPECT_EQ(run.exitStatus, 0) << run.stderrOutput;
  EXPECT_EQ(run.output, "7.01\n");
  EXPECT_EQ(driver.Wait(), 0);
  EXPECT_EQ(driver.Output(), "7.00999999999999979\r\n");
}

TEST_P(LabLogIn, NdjsonStartObjectAndSamples) {
  SimulatedMeter meter({"--ph", "7.01", "--mv", "-123"});
  const RunResult run = Run(
      WithPort(meter, {"log", "--interval", "0", "--count", "2", "--channels",
                       "ph,mv", "--format", "ndjson", "--stable", "0.5/1s"}));
  ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  const std::vector<std::string> lines = Lines(run.output);
  ASSERT_EQ(lines.size(), 3u);
  const auto start = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(start["kind"], "start");
  EXPECT_EQ(start["program"], "phm210-lab");
  EXPECT_EQ(start["port"], meter.DevicePath());
  EXPECT_EQ(start["interval_s"], 0);
  EXPECT_EQ(start["stable"], "ph 0.5/1s, mv 0.5/1s");
  EXPECT_TRUE(start["note"].is_null());
  for (int k = 1; k <= 2; ++k) {
    const auto sample = nlohmann::ordered_json::parse(lines[k]);
    // Keys in the column order, values as numbers or null.
    std::vector<std::string> keys;
    for (const auto& item : sample.items()) keys.push_back(item.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"seq", "time", "elapsed_s", "ph", "mv",
                                        "status", "latency_ms", "stable"}));
    EXPECT_EQ(sample["seq"], k);
    EXPECT_TRUE(IsTimestamp(sample["time"].get<std::string>()));
    EXPECT_TRUE(sample["elapsed_s"].is_number());
    EXPECT_EQ(sample["ph"], 7.01);
    EXPECT_TRUE(sample["mv"].is_number_integer()) << lines[k];
    EXPECT_EQ(sample["mv"], -123);
    EXPECT_EQ(sample["status"], "ok");
    EXPECT_TRUE(sample["latency_ms"].is_number());
    EXPECT_EQ(sample["stable"], false);
  }
  EXPECT_NE(lines[1].find(",\"mv\":-123,"), std::string::npos) << lines[1];
}

TEST(LabLog, SamplesKeepToTheScheduleWithoutDrift) {
  // Each answer takes 100 ms of a 200 ms interval; were the schedule to add
  // it up, the eighth sample would come 0.7 s late.
  SimulatedMeter meter({"--delay", "100"});
  const RunResult run =
      Lab(WithPort(meter, {"log", "--interval", "200ms", "--count", "8"}));
  ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  const auto rows = CsvRows(run.output);
  ASSERT_EQ(rows.size(), 8u);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const double elapsed = std::stod(rows[k][2]);
    EXPECT_GE(elapsed, 0.2 * static_cast<double>(k) - 0.0005) << k;
    // Generous for a machine that wakes sleepers late, yet far below the
    // drift.
    EXPECT_LT(elapsed, 0.2 * static_cast<double>(k) + 0.35) << k;
    EXPECT_EQ(rows[k][4], "ok");
  }
}

TEST(LabLog, OverrunSamplesAreSkippedAndSaidSo) {
  // A 500 ms answer overruns the 200 ms schedule: the samples it ran past
  // are skipped, and the row taken after them says so.
  SimulatedMeter meter({"--delay", "500"});
  const RunResult run =
      Lab(WithPort(meter, {"log", "--interval", "200ms", "--count", "6"}));
  ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  const auto rows = CsvRows(run.output);
  ASSERT_GE(rows.size(), 2u);
  ASSERT_LE(rows.size(), 3u);
  EXPECT_EQ(rows[0][0], "1");
  EXPECT_EQ(rows[0][4], "ok");
  std::uint64_t skipped = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto seq = std::stoull(rows[i][0]);
    const auto before = std::stoull(rows[i - 1][0]);
    ASSERT_GT(seq, before + 1) << "nothing skipped before row " << i;
    skipped += seq - before - 1;
    EXPECT_EQ(rows[i][4], "skipped");
    EXPECT_EQ(rows[i][3], "7");
  }
  skipped += 6 - std::stoull(rows.back()[0]);
  EXPECT_NE(run.stderrOutput.find(std::to_string(skipped) + " skipped"),
            std::string::npos)
      << run.stderrOutput;
}

TEST(LabLog, EachFailureHasItsStatusAndEmptyCells) {
  const struct {
    std::vector<std::string> simulator;
    std::string status;
  } cases[] = {
      {{"--silent"}, "no-reply"},
      // A meter that never stops sending must not hold the session up.
      {{"--stream"}, "no-reply"},
      {{"--raw-ph", "1e400"}, "unreadable"},
      {{"--raw-ph", "pH:  7,01"}, "unreadable"},
  };
  for (const auto& c : cases) {
    SimulatedMeter meter(c.simulator);
    const RunResult run =
        Lab(WithPort(meter, {"log", "--interval", "0", "--count", "1"}));
    // A session that got no reading at all has failed, rows or not.
    EXPECT_EQ(run.exitStatus, 1) << c.status;
    EXPECT_NE(run.stderrOutput.find("no reading at all"), std::string::npos)
        << run.stderrOutput;
    const auto rows = CsvRows(run.output);
    ASSERT_EQ(rows.size(), 1u) << c.status;
    EXPECT_EQ(rows[0][3], "") << c.status;
    EXPECT_EQ(rows[0][4], c.status);
  }
}

TEST(LabLog, UnpluggedRowsKeepComingAndLoggingResumes) {
  const ScratchDirectory scratch("lab-link");
  const std::string link = scratch / "meter";
  {
    // Unplugged between two samples, back a little over a second later.
    SimulatedMeter meter({"--link", link, "--unplug", "0.9:1.2"});
    const RunResult run = Lab(
        {"--port", link, "log", "--interval", "200ms", "--duration", "3.2s"});
    EXPECT_EQ(run.exitStatus, 0) << run.stderrOutput;
    const auto rows = CsvRows(run.output);
    // Rows on schedule all through: samples at 0, 0.2, ... 3.0 s, none
    // lost to the unplugging. A loaded machine may fall behind and skip
    // some; the summary counts them, and every one due is a row or skipped.
    std::smatch summary;
    ASSERT_TRUE(std::regex_search(run.stderrOutput, summary,
                                  std::regex("\\(([0-9]+) skipped, ")))
        << run.stderrOutput;
    EXPECT_EQ(rows.size() + std::stoul(summary[1]), 16u) << run.stderrOutput;
    std::string statuses;
    for (const auto& row : rows) {
      statuses += row[4] == "disconnected" ? 'D' : row[4] == "ok" ? 'o' : '?';
    }
    EXPECT_EQ(Runs(statuses), "oDo") << statuses;
    const auto went = run.stderrOutput.find("went away");
    const auto back = run.stderrOutput.find("is back");
    EXPECT_NE(went, std::string::npos) << run.stderrOutput;
    EXPECT_NE(back, std::string::npos) << run.stderrOutput;
    EXPECT_LT(went, back);
  }
}

TEST(LabLog, DriverRunGetsNotAvailableWhileASessionHoldsThePort) {
  SimulatedMeter meter({"--ph", "7.01"});
  BackgroundRun session(BuiltProgram("phm210-lab"),
                        {"--port", meter.DevicePath(), "log", "--interval",
                         "100ms", "--duration", "3s"});
  // The session's first row: it holds the port from then on.
  ASSERT_TRUE(Eventually(
      "the session's first row",
      [&] { return !CsvRows(session.Output()).empty(); }, 30s,
      [&] { return session.Output() + session.Errors(); }));
  RunOptions driver;
  driver.arguments = {"ead", "0"};
  driver.environment = {{"COM2_DEVICE", meter.DevicePath()}, {"LC_ALL", "C"}};
  const RunResult run = RunProgram(BuiltProgram("phm210"), driver);
  EXPECT_EQ(run.output, "-777\r\n");
  EXPECT_EQ(session.Wait(), 0);
  for (const auto& row : CsvRows(session.Output())) {
    EXPECT_EQ(row[4], "ok") << row[0];
  }
}

TEST(LabLog, OutputThatCannotBeWrittenIsStatusFour) {
  SimulatedMeter meter;
  for (const StdoutKind kind : {StdoutKind::DevFull, StdoutKind::BrokenPipe}) {
    const RunResult run =
        Lab(WithPort(meter, {"log", "--interval", "0", "--count", "5"}), kind);
    EXPECT_EQ(run.exitStatus, 4);
    EXPECT_NE(run.stderrOutput.find("cannot write on standard output"),
              std::string::npos)
        << run.stderrOutput;
  }
  for (const StdoutKind kind : {StdoutKind::DevFull, StdoutKind::BrokenPipe}) {
    const RunResult read = Lab(WithPort(meter, {"read"}), kind);
    EXPECT_EQ(read.exitStatus, 4);
  }
}

TEST(LabLog, AnExistingFileIsOnlyAppendedTo) {
  SimulatedMeter meter({"--ph", "9.18"});
  const ScratchDirectory scratch("lab-append");
  const std::string name = scratch / "record.csv";
  const std::vector<std::string> log = {"log", "--count",  "1", "--interval",
                                        "0",   "--output", name};
  ASSERT_EQ(Lab(WithPort(meter, log)).exitStatus, 0);
  const std::string earlier = FileBytes(name);
  const RunResult refused = Lab(WithPort(meter, log));
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_NE(refused.stderrOutput.find("--append"), std::string::npos);
  EXPECT_EQ(FileBytes(name), earlier);

  std::vector<std::string> append = log;
  append.push_back("--append");
  const RunResult appended = Lab(WithPort(meter, append));
  EXPECT_EQ(appended.exitStatus, 0) << appended.stderrOutput;
  EXPECT_EQ(appended.output, "");
  const std::string text = FileBytes(name);
  EXPECT_TRUE(text.starts_with(earlier + "# phm210-lab ")) << text;
  // The column line is the first session's alone.
  EXPECT_EQ(text.find("seq,"), text.rfind("seq,")) << text;
  EXPECT_NE(text.find(",9.18,ok,", earlier.size()), std::string::npos) << text;
}

// A file-size limit stops a record as a full disk does, at any byte of a
// row. The session ends with status 4 and its summary, and the record ends
// with its last whole row, which the summary counts; standard output in a
// file and --output alike.
TEST(LabLog, ARecordThatCannotGrowKeepsOnlyWholeRows) {
  SimulatedMeter meter({"--ph", "7.01", "--mv", "-123"});
  const ScratchDirectory scratch("lab-limit");
  const std::string path = scratch / "record.csv";
  // The header takes about 120 bytes and each row about 55: limits inside
  // the header, just past it and inside the rows that follow.
  for (const rlim_t limit : {40, 130, 150, 151, 152, 175, 200, 233, 260}) {
    for (const bool toFile : {false, true}) {
      std::vector<std::string> arguments = {
          "--port", meter.DevicePath(), "log",  "--interval", "0", "--count",
          "20",     "--channels",       "ph,mv"};
      if (toFile) arguments.insert(arguments.end(), {"--output", path});
      RunOptions options;
      options.arguments = arguments;
      options.environment = {{"LC_ALL", "C"}};
      options.stdoutKind = StdoutKind::File;
      options.resourceLimits = {{RLIMIT_FSIZE, limit}};
      const RunResult run = RunProgram(BuiltProgram("phm210-lab"), options);
      const std::string where =
          (toFile ? "--output, limit " : "standard output, limit ") +
          std::to_string(limit);
      EXPECT_EQ(run.exitStatus, 4) << where << run.stderrOutput;
      const std::string record = toFile ? FileBytes(path) : run.output;
      EXPECT_LE(record.size(), limit) << where;
      const auto rows = CsvRows(record);
      for (const auto& row : rows) EXPECT_EQ(row.size(), 7u) << where;
      EXPECT_NE(run.stderrOutput.find(
                    "phm210-lab: " + std::to_string(rows.size()) + " sample"),
                std::string::npos)
          << where << run.stderrOutput;
      unlink(path.c_str());
    }
  }
}

TEST(LabLog, StopSignalEndsCleanlyWithASummary) {
  // SIGHUP: the terminal that ran the session was closed.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SimulatedMeter meter({"--ph", "7.01"});
    BackgroundRun session(
        BuiltProgram("phm210-lab"),
        {"--port", meter.DevicePath(), "log", "--interval", "50ms"});
    ASSERT_TRUE(Eventually(
        "two rows", [&] { return CsvRows(session.Output()).size() >= 2; }, 30s,
        [&] { return session.Output() + session.Errors(); }));
    session.Signal(signal);
    EXPECT_EQ(session.Wait(), 0) << signal;
    const auto rows = CsvRows(session.Output());
    EXPECT_GE(rows.size(), 2u);
    for (const auto& row : rows) EXPECT_EQ(row.size(), 6u);
    const std::string errors = session.Errors();
    EXPECT_NE(errors.find(std::to_string(rows.size()) + " samples"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("ph: min 7.01 mean 7.01 max 7.01"), std::string::npos)
        << errors;
  }
}

// The first Ctrl-C waits for the query in progress (a meter that stopped
// answering holds it for the reply's whole limit); a second one while it
// waits ends the program at once, by the signal, its rows whole.
TEST(LabLog, SecondStopWhileTheFirstIsHandledEndsAtOnce) {
  SimulatedMeter meter({"--ph", "7.01"});
  BackgroundRun session(
      BuiltProgram("phm210-lab"),
      {"--port", meter.DevicePath(), "log", "--interval", "0"});
  ASSERT_TRUE(Eventually(
      "two rows", [&] { return CsvRows(session.Output()).size() >= 2; }, 30s,
      [&] { return session.Output() + session.Errors(); }));
  ASSERT_EQ(kill(meter.Pid(), SIGSTOP), 0);
  // With no interval the next query follows the last row at once; by now it
  // waits for a reply that cannot come.
  std::this_thread::sleep_for(200ms);
  session.Signal(SIGINT);
  // Two signals sent at once would be taken as one: the second follows once
  // the first has surely been taken, while the query still waits.
  std::this_thread::sleep_for(100ms);
  session.Signal(SIGINT);
  EXPECT_EQ(session.Wait(), -1) << "ended by the signal";
  kill(meter.Pid(), SIGCONT);
  const auto rows = CsvRows(session.Output());
  EXPECT_GE(rows.size(), 2u);
  for (const auto& row : rows) EXPECT_EQ(row.size(), 6u);
}

TEST(LabLog, KilledMidWriteLeavesOnlyWholeRows) {
  SimulatedMeter meter({"--ph", "7.01", "--mv", "-123", "--temp", "25"});
  // As fast as the line allows, killed at moments that fall anywhere in a
  // row's writing.
  for (const auto after : {300ms, 380ms, 460ms, 540ms}) {
    BackgroundRun session(BuiltProgram("phm210-lab"),
                          {"--port", meter.DevicePath(), "log", "--interval",
                           "0", "--channels", "ph,mv,temp"});
    std::this_thread::sleep_for(after);
    session.Signal(SIGKILL);
    session.Wait();
    const auto rows = CsvRows(session.Output());
    EXPECT_FALSE(rows.empty());
    for (const auto& row : rows) {
      ASSERT_EQ(row.size(), 8u);
      EXPECT_EQ(row[6], "ok");
    }
  }
}

class LabUsageIn : public LabInLocale {};
INSTANTIATE_TEST_SUITE_P(Locales, LabUsageIn,
                         ::testing::ValuesIn(LabTestLocales()), LocaleCaseName);

// Values that make no sense are refused before the meter is asked anything,
// with the reason, in every locale.
TEST_P(LabUsageIn, NonsenseIsRefusedBeforeMeasuring) {
  const std::string count =
      " is no number of samples (write a whole number from 1 to 1000000000)";
  const std::string step =
      " is no volume (write mL above 0 and at most 1000, with a '.', e.g. "
      "0.5)";
  const std::string noFile = ": an empty file name names no file";
  const struct {
    std::vector<std::string> arguments;
    std::string reason;
  } cases[] = {
      {{"electrode", "--buffers", "7,7"},
       "--buffers: pH 7 is given twice; the slope needs distinct buffers"},
      // A note or a title goes into a header or a picture: no control
      // character, such as an escape sequence that retitles a terminal.
      {{"log", "--note", "batch 7\x1b]0;owned\x07"},
       "--note: 'batch 7\\x1B]0;owned\\x07' holds a control character"},
      {{"log", "--note", "two\nlines"},
       "--note: 'two\\nlines' holds a control character"},
      {{"electrode", "--buffers", "4.01,7.00,7"},
       "--buffers: pH 7 is given twice; the slope needs distinct buffers"},
      {{"electrode", "--buffers", "4.01,17"},
       "--buffers: pH 17 is outside 0 to 14"},
      {{"electrode", "--buffers", "-1,7"},
       "--buffers: pH -1 is outside 0 to 14"},
      {{"electrode", "--buffers", "4.01,nan"},
       "--buffers: 'nan' is no pH value (write a list with '.' as the "
       "decimal point, e.g. 4.01,7.00,10.01)"},
      {{"log", "--count", "0"}, "--count: '0'" + count},
      {{"log", "--count", "-1"}, "--count: '-1'" + count},
      {{"log", "--count", "18446744073709551615"},
       "--count: '18446744073709551615'" + count},
      {{"log", "--count", "\x1b[2J" + std::string(100, '9')},
       "--count: '\\x1B[2J" + std::string(76, '9') + "...'" + count},
      {{"log", "--stable", "0/10s"},
       "--stable: '0/10s' has a DELTA of 0; a stable channel needs one above "
       "0"},
      {{"read", "--stable", "0.01/0s"},
       "--stable: '0.01/0s' has a WINDOW of 0; a stable channel needs one "
       "above 0"},
      {{"titrate", "--step", "0"}, "--step: '0'" + step},
      {{"titrate", "--step", "-0.5"}, "--step: '-0.5'" + step},
      {{"titrate", "--step", "inf"}, "--step: 'inf'" + step},
      {{"titrate", "--step", "nan"}, "--step: 'nan'" + step},
      {{"titrate", "--step", "0x10"}, "--step: '0x10'" + step},
      {{"log", "--output", ""}, "--output" + noFile},
      {{"titrate", "--output", ""}, "--output" + noFile},
      {{"titrate", "--plot", ""}, "--plot" + noFile},
      {{"electrode", "--buffers", "4.01,7", "--log", ""}, "--log" + noFile},
      {{"plot", "titration.csv", "--output", ""}, "--output" + noFile},
  };
  SimulatedMeter meter({"--ph", "7.01"});
  for (const auto& c : cases) {
    const RunResult run = Run(WithPort(meter, c.arguments));
    EXPECT_EQ(run.exitStatus, 2) << c.reason;
    EXPECT_EQ(run.output, "") << c.reason;
    EXPECT_EQ(run.stderrOutput,
              "phm210-lab: " + c.reason + " (see phm210-lab --help)\n");
  }
  EXPECT_EQ(meter.Log(), "") << "nothing was measured";
}

// What CLI11 refuses is echoed escaped and cut short too.
TEST_P(LabUsageIn, RefusedArgumentsAreEchoedShortAndEscaped) {
  const std::string typed = "\x1b[2J" + std::string(100000, 'x');
  const struct {
    std::vector<std::string> arguments;
    bool echoed;
  } cases[] = {{{"read", "--format", typed}, true},
               {{"log", "--stable", typed}, true},
               // A command that is not there is named, as short.
               {{typed}, true}};
  for (const auto& c : cases) {
    const RunResult run = Run(c.arguments);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.stderrOutput.find('\x1b'), std::string::npos);
    EXPECT_LT(run.stderrOutput.size(), 400u) << run.stderrOutput;
    EXPECT_EQ(run.stderrOutput.find('\n'), run.stderrOutput.size() - 1);
    EXPECT_EQ(run.stderrOutput.find("\\x1B[2Jxxx") != std::string::npos,
              c.echoed)
        << run.stderrOutput;
  }
}

// Names of ports and files are printed whole in messages, but escaped: a
// name made of escape sequences reaches the terminal as text.
TEST(LabMessages, PortAndFileNamesAreEscaped) {
  const std::string hostile = "/nonexistent/\x1b]0;owned\x07\x1b[2J";
  const std::string shown = "/nonexistent/\\x1B]0;owned\\x07\\x1B[2J";
  SimulatedMeter meter;
  const struct {
    std::vector<std::string> arguments;
    int status;
  } cases[] = {
      {{"--port", hostile, "read"}, 1},
      {{"--port", hostile, "log", "--count", "1"}, 1},
      {{"--port", hostile, "titrate"}, 1},
      {{"--port", hostile, "electrode", "--buffers", "4.01,7.00"}, 1},
      {WithPort(meter, {"log", "--count", "1", "--output", hostile + ".csv"}),
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const RunResult run = Lab(c.arguments);
    EXPECT_EQ(run.exitStatus, c.status) << run.stderrOutput;
    EXPECT_EQ(run.stderrOutput.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.stderrOutput.find('\x07'), std::string::npos);
    EXPECT_NE(run.stderrOutput.find(shown), std::string::npos)
        << run.stderrOutput;
  }
}

// Numbers on the command line are written with '.' in every locale: taken,
// the commands go on to the port (absent here).
TEST_P(LabUsageIn, ArgumentsWithAPointInEveryLocale) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{
           {"electrode", "--buffers", "4.01,7,10.01"},
           {"titrate", "--step", "0.5"},
           {"read", "--stable", "0.05/1.5s", "--timeout", "0.5s"}}) {
    const RunResult run = Run(arguments);
    EXPECT_EQ(run.exitStatus, 1) << arguments[0] << run.stderrOutput;
    EXPECT_EQ(run.stderrOutput.find("--help"), std::string::npos)
        << run.stderrOutput;
  }
}

class LabTitrateIn : public LabInLocale {};
INSTANTIATE_TEST_SUITE_P(Locales, LabTitrateIn,
                         ::testing::ValuesIn(LabTestLocales()), LocaleCaseName);

// A still solution read by a meter whose last digit flickers (noise of
// 0.004 pH, shown 6.99 to 7.01) is stable by the default criterion once a
// window is seen: read --stable answers, and titrate takes its point, well
// before their time limit.
TEST_P(LabTitrateIn, AFlickeringLastDigitIsStable) {
  SimulatedMeter meter({"--ph", "7", "--noise", "ph:0.004", "--seed", "11"});
  auto start = std::chrono::steady_clock::now();
  const RunResult read =
      Run(WithPort(meter, {"read", "--stable", "--timeout", "1m"}));
  EXPECT_EQ(read.exitStatus, 0) << read.stderrOutput;
  EXPECT_TRUE(read.output == "6.99\n" || read.output == "7\n" ||
              read.output == "7.01\n")
      << read.output;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);

  BackgroundOptions options;
  options.inputPipe = true;
  options.environment = *environment_;
  start = std::chrono::steady_clock::now();
  BackgroundRun titrate(
      BuiltProgram("phm210-lab"),
      {"--port", meter.DevicePath(), "titrate", "--timeout", "1m"}, options);
  titrate.Feed("1");
  titrate.CloseInput();
  EXPECT_EQ(titrate.Wait(), 0) << titrate.Errors();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_NE(titrate.Errors().find("point 1: 1 mL, pH "), std::string::npos)
      << titrate.Errors();
  EXPECT_EQ(titrate.Output().rfind("points: 1\n", 0), 0u) << titrate.Output();
}

// At the prompt a volume may take either decimal mark; what is no volume is
// named and skipped; the record keeps '.', the messages the locale's mark in
// every number.
TEST_P(LabTitrateIn, TypedVolumesAndTheirRecord) {
  SimulatedMeter meter({"--ph", "7.01"});
  const ScratchDirectory scratch("lab-numbers");
  BackgroundOptions options;
  options.inputPipe = true;
  options.environment = *environment_;
  BackgroundRun run(
      BuiltProgram("phm210-lab"),
      {"--port", meter.DevicePath(), "titrate", "--step", "0.5", "--stable",
       "0.02/0.3s", "--format", "json", "--output", scratch / "points.csv"},
      options);
  const std::vector<std::string> nonsense = {"0x10", "++1",   "inf",
                                             "nan",  "1e308", "-0"};
  run.Feed("");
  run.Feed("2,5");
  for (const std::string& line : nonsense) run.Feed(line);
  run.Feed("+0.5");
  run.Feed("q");
  ASSERT_EQ(run.Wait(), 0) << run.Errors();
  const std::string errors = run.Errors();

  const nlohmann::json summary = nlohmann::json::parse(run.Output());
  ASSERT_EQ(summary["points"].size(), 3u) << summary.dump();
  EXPECT_EQ(summary["points"][0]["volume_ml"], 0.5);
  EXPECT_EQ(summary["points"][1]["volume_ml"], 2.5);
  EXPECT_EQ(summary["points"][2]["volume_ml"], 3);
  const auto rows = CsvRows(FileBytes(scratch / "points.csv"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0] + "," + rows[0][1], "0.5,7.01");
  EXPECT_EQ(rows[1][0] + "," + rows[1][1], "2.5,7.01");
  EXPECT_EQ(rows[2][0] + "," + rows[2][1], "3,7.01");

  for (std::size_t i = 0; i < nonsense.size(); ++i) {
    EXPECT_NE(errors.find("line " + std::to_string(i + 3) + ": '" +
                          nonsense[i] + "' is no volume"),
              std::string::npos)
        << nonsense[i] << "\n"
        << errors;
  }
  // "point 2: 2.5 mL, pH 7.01 (waited 0.3 s)": each number in the mark.
  std::size_t points = 0;
  for (const std::string& line : Lines(errors)) {
    if (!line.starts_with("phm210-lab: point ")) continue;
    ++points;
    EXPECT_NE(line.find(ForPeople(" pH 7.01 ")), std::string::npos) << line;
    const char other = Comma() ? '.' : ',';
    for (std::size_t at = 1; at + 1 < line.size(); ++at) {
      EXPECT_FALSE(line[at] == other && std::isdigit(line[at - 1]) &&
                   std::isdigit(line[at + 1]))
          << line;
    }
  }
  EXPECT_EQ(points, 3u) << errors;
  EXPECT_NE(errors.find(ForPeople("point 2: 2.5 mL")), std::string::npos)
      << errors;
}

class LabPlotIn : public LabInLocale {};
INSTANTIATE_TEST_SUITE_P(Locales, LabPlotIn,
                         ::testing::ValuesIn(LabTestLocales()), LocaleCaseName);

// The label of the end point: the middle of the steepest interval, 24.5 to
// 24.98 mL.
const char* const kPlottedEquivalence = ">24.74 mL, pH 6.18<";

// A titration record is read with '.' whatever the locale: the curve and
// its equivalence point are the same in each.
TEST_P(LabPlotIn, TitrationRecordReadWithAPoint) {
  if (!ProgramOnPath("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
  const ScratchDirectory scratch("lab-numbers");
  std::ofstream(scratch / "titration.csv")
      << "volume_ml,ph,mv,temp_c,time,waited_s\n"
         "0,1.5,,25,t,0.4\n10.5,1.87,,25,t,0.4\n20.5,2.45,,25,t,0.4\n"
         "24.5,3.19,,25,t,0.4\n24.98,9.17,,25,t,0.4\n25.5,11.29,,25,t,0.4\n"
         "30.5,11.96,,25,t,0.4\n";
  const RunResult run = Run({"plot", scratch / "titration.csv"});
  ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  const std::string svg = FileBytes(scratch / "titration.svg");
  EXPECT_NE(svg.find(kPlottedEquivalence), std::string::npos) << svg;
}

// A log record's cells reach gnuplot only as numbers: text in a cell is a
// gap, never the end of the data or a command.
TEST_P(LabPlotIn, LogCellsAreNumbersOrGaps) {
  if (!ProgramOnPath("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
  const ScratchDirectory scratch("lab-numbers");
  std::ofstream(scratch / "log.csv")
      << "# phm210-lab log\nseq,time,elapsed_s,ph\n1,t,0,7.01\n2,t,EOD,7\n"
         "3,t,system \"touch " +
             (scratch / "touched") +
             "\",7\n"
             "4,t,3.5,7.03\n";
  const RunResult run = Run({"plot", scratch / "log.csv"});
  EXPECT_EQ(run.exitStatus, 0) << run.stderrOutput;
  EXPECT_EQ(run.stderrOutput, "");
  EXPECT_EQ(FileBytes(scratch / "touched"), "");
  EXPECT_NE(access((scratch / "touched").c_str(), F_OK), 0)
      << "a cell ran as a command";
  EXPECT_EQ(FileBytes(scratch / "log.svg").substr(0, 5), "<?xml");
}

}  // namespace
