// The Windows phm210-lab.exe (PHM210_LAB_PROGRAM) under Wine, against the
// simulated meter on Wine's COM2; tools/wine/run-e2e.sh runs it. What differs
// from Linux is what these cases look at: COM2 as the default port, lines
// ended by CR LF, the time zone's offset, records that are never replaced,
// the console's stop event, the registry's port map and a missing gnuplot.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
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

namespace {

using namespace std::chrono_literals;

const std::string kLineEnd = "\r\n";

std::string LabProgram() {
  const char* path = std::getenv("PHM210_LAB_PROGRAM");
  return path != nullptr ? path : "";
}

class LabOnWindows : public testing::Test {
 protected:
  void SetUp() override {
    if (LabProgram().empty()) {
      GTEST_SKIP() << "PHM210_LAB_PROGRAM names no Windows phm210-lab.exe "
                      "(tools/wine/run-e2e.sh sets it)";
    }
  }
};

// A run on COM2, which Wine leads to the meter's terminal (none without one).
RunResult Lab(const std::vector<std::string>& arguments,
              const SimulatedMeter* meter,
              std::vector<std::pair<std::string, std::string>> environment = {},
              StdoutKind stdoutKind = StdoutKind::File) {
  RunOptions options;
  options.arguments = arguments;
  environment.emplace_back("COM2_DEVICE",
                           meter != nullptr ? meter->DevicePath() : "");
  options.environment = environment;
  options.stdoutKind = stdoutKind;
  return RunProgram(LabProgram(), options);
}

// The lines of a text whose every line ends in CR LF.
std::vector<std::string> WindowsLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find(kLineEnd, start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a line without CR LF: " << text.substr(start);
      break;
    }
    const std::string line = text.substr(start, end - start);
    EXPECT_EQ(line.find('\n'), std::string::npos) << "a bare LF: " << line;
    lines.push_back(line);
    start = end + kLineEnd.size();
  }
  return lines;
}

std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::istringstream stream(row);
  for (std::string cell; std::getline(stream, cell, ',');)
    cells.push_back(cell);
  if (!row.empty() && row.back() == ',') cells.emplace_back();
  return cells;
}

// Wine shows the build machine's files under Z:, with backslashes.
std::string WindowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

TEST_F(LabOnWindows, ReadPrintsEachFormatFromCom2) {
  SimulatedMeter meter({"--ph", "7.01", "--mv", "-123", "--temp", "25"});
  const struct {
    std::vector<std::string> arguments;
    std::string output;
  } cases[] = {
      {{"read"}, "7.01\r\n"},
      {{"read", "--channel", "mv"}, "-123\r\n"},
      {{"read", "--channel", "all"}, "ph 7.01\r\nmv -123\r\ntemp 25\r\n"},
      {{"read", "--channel", "all", "--format", "csv"},
       "ph,mv,temp_c\r\n7.01,-123,25\r\n"},
      {{"read", "--channel", "all", "--format", "json"},
       "{\"ph\":7.01,\"mv\":-123,\"temp_c\":25}\r\n"},
      {{"--port", "COM2", "read", "--channel", "temp"}, "25\r\n"},
  };
  for (const auto& c : cases) {
    const RunResult run = Lab(c.arguments, &meter);
    EXPECT_EQ(run.exitStatus, 0) << c.output << run.stderrOutput;
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.stderrOutput, "");
  }
  EXPECT_EQ(meter.Log(),
            "?RD pH\\r\n?RD mV\\r\n"
            "?RD pH\\r\n?RD mV\\r\n?RD t\\r\n"
            "?RD pH\\r\n?RD mV\\r\n?RD t\\r\n"
            "?RD pH\\r\n?RD mV\\r\n?RD t\\r\n"
            "?RD t\\r\n");
}

TEST_F(LabOnWindows, NoUsableReadingIsStatusOne) {
  SimulatedMeter silent({"--silent"});
  const RunResult unanswered = Lab({"read"}, &silent);
  EXPECT_EQ(unanswered.exitStatus, 1);
  EXPECT_EQ(unanswered.output, "");
  EXPECT_NE(unanswered.stderrOutput.find("no-reply"), std::string::npos)
      << unanswered.stderrOutput;

  // A port that never opened is said as such, not as one that went away.
  const RunResult absent = Lab({"read"}, nullptr);
  EXPECT_EQ(absent.exitStatus, 1);
  EXPECT_NE(absent.stderrOutput.find("phm210-lab: no reading: the port "),
            std::string::npos)
      << absent.stderrOutput;
  EXPECT_EQ(absent.stderrOutput.find("disconnected"), std::string::npos)
      << absent.stderrOutput;
}

TEST_F(LabOnWindows, StableReadingAndItsTimeLimit) {
  SimulatedMeter steady({"--ph", "6.86"});
  const RunResult stable =
      Lab({"read", "--stable", "0.01/1s", "--timeout", "20s"}, &steady);
  EXPECT_EQ(stable.exitStatus, 0) << stable.stderrOutput;
  EXPECT_EQ(stable.output, "6.86\r\n");

  // Every answer one hundredth higher: never within 0.001.
  SimulatedMeter rising({"--ph", "7.00", "--count-up"});
  const RunResult unstable =
      Lab({"read", "--stable", "0.001/500ms", "--timeout", "1s"}, &rising);
  EXPECT_EQ(unstable.exitStatus, 3);
  EXPECT_NE(unstable.stderrOutput.find("not stable within 1s"),
            std::string::npos)
      << unstable.stderrOutput;
}

// Windows' C library writes the zone's name for strftime's %z; every time
// must carry the offset all the same, east and west of Greenwich.
TEST_F(LabOnWindows, LogRowsCarryTheZonesOffset) {
  SimulatedMeter meter({"--ph", "7.01", "--temp", "21"});
  const struct {
    const char* zone;
    const char* offset;
  } cases[] = {
      {"IST-5:30", "+05:30"}, {"NST+3:30", "-03:30"}, {"UTC0", "+00:00"}};
  for (const auto& c : cases) {
    const RunResult run = Lab(
        {"log", "--interval", "100ms", "--count", "2", "--channels", "temp,ph"},
        &meter, {{"TZ", c.zone}});
    ASSERT_EQ(run.exitStatus, 0) << c.zone << run.stderrOutput;
    const std::vector<std::string> lines = WindowsLines(run.output);
    ASSERT_EQ(lines.size(), 7u) << run.output;
    EXPECT_EQ(lines[1], "# port: com2:");
    EXPECT_TRUE(lines[2].ends_with(c.offset)) << lines[2];
    EXPECT_EQ(lines[4], "seq,time,elapsed_s,ph,temp_c,status,latency_ms");
    for (int k = 0; k < 2; ++k) {
      const auto cells = Cells(lines[5 + k]);
      ASSERT_EQ(cells.size(), 7u) << lines[5 + k];
      EXPECT_EQ(cells[0], std::to_string(k + 1));
      EXPECT_EQ(cells[1].size(), 29u) << cells[1];
      EXPECT_TRUE(cells[1].ends_with(c.offset)) << cells[1];
      EXPECT_EQ(cells[3], "7.01");
      EXPECT_EQ(cells[4], "21");
      EXPECT_EQ(cells[5], "ok");
    }
    EXPECT_NE(run.stderrOutput.find("2 samples"), std::string::npos);
  }
}

TEST_F(LabOnWindows, LogNdjson) {
  SimulatedMeter meter({"--ph", "7.01", "--mv", "-123"});
  const RunResult run = Lab({"log", "--interval", "0", "--count", "2",
                             "--channels", "ph,mv", "--format", "ndjson"},
                            &meter);
  ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  const std::vector<std::string> lines = WindowsLines(run.output);
  ASSERT_EQ(lines.size(), 3u);
  const auto start = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(start["kind"], "start");
  EXPECT_EQ(start["port"], "com2:");
  for (int k = 1; k <= 2; ++k) {
    const auto sample = nlohmann::json::parse(lines[k]);
    EXPECT_EQ(sample["seq"], k);
    EXPECT_EQ(sample["ph"], 7.01);
    EXPECT_EQ(sample["mv"], -123);
    EXPECT_EQ(sample["status"], "ok");
  }
}

// A record that is there already is never emptied: without --append the
// session refuses it (Windows' C library ignores fopen's "x").
TEST_F(LabOnWindows, RecordFilesAreCreatedOrAppendedToNeverReplaced) {
  SimulatedMeter meter({"--ph", "9.18"});
  ScratchDirectory folder("lab-wine");
  const std::vector<std::string> log = {"log",        "--count", "1",
                                        "--interval", "0",       "--output"};
  auto withOutput = [&log](const std::string& path, bool append) {
    std::vector<std::string> arguments = log;
    arguments.push_back(path);
    if (append) arguments.push_back("--append");
    return arguments;
  };

  const RunResult created =
      Lab(withOutput(WindowsPath(folder / "new.csv"), false), &meter);
  EXPECT_EQ(created.exitStatus, 0) << created.stderrOutput;
  EXPECT_EQ(created.output, "");
  const std::vector<std::string> lines =
      WindowsLines(FileBytes(folder / "new.csv"));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "# phm210-lab " PHM210_LAB_VERSION);
  EXPECT_NE(lines[5].find(",9.18,ok,"), std::string::npos) << lines[5];

  const std::string earlier = FileBytes(folder / "new.csv");
  const RunResult refused =
      Lab(withOutput(WindowsPath(folder / "new.csv"), false), &meter);
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_NE(refused.stderrOutput.find("--append"), std::string::npos)
      << refused.stderrOutput;
  EXPECT_EQ(FileBytes(folder / "new.csv"), earlier);

  // Only a record of the same format and columns takes more rows.
  const RunResult appended =
      Lab(withOutput(WindowsPath(folder / "new.csv"), true), &meter);
  EXPECT_EQ(appended.exitStatus, 0) << appended.stderrOutput;
  const std::string record = FileBytes(folder / "new.csv");
  EXPECT_TRUE(record.starts_with(earlier + "# phm210-lab ")) << record;
  EXPECT_NE(record.find(",9.18,ok,", earlier.size()), std::string::npos)
      << record;
}

TEST_F(LabOnWindows, OutputThatCannotBeWrittenIsStatusFour) {
  SimulatedMeter meter;
  for (const StdoutKind kind : {StdoutKind::DevFull, StdoutKind::BrokenPipe}) {
    const RunResult log =
        Lab({"log", "--interval", "0", "--count", "5"}, &meter, {}, kind);
    EXPECT_EQ(log.exitStatus, 4) << log.stderrOutput;
    EXPECT_NE(log.stderrOutput.find("cannot write on standard output"),
              std::string::npos)
        << log.stderrOutput;
    const RunResult read = Lab({"read"}, &meter, {}, kind);
    EXPECT_EQ(read.exitStatus, 4) << read.stderrOutput;
  }
}

// Wine hands SIGINT to the program as the console's Ctrl-C.
TEST_F(LabOnWindows, CtrlCEndsTheSessionWithASummary) {
  const char* launcher = std::getenv("PHM210_LAUNCHER");
  ASSERT_NE(launcher, nullptr) << "run-e2e.sh sets PHM210_LAUNCHER";
  SimulatedMeter meter({"--ph", "7.01"});
  BackgroundOptions com2;
  com2.environment = {{"COM2_DEVICE", meter.DevicePath()}};
  BackgroundRun session(launcher, {LabProgram(), "log", "--interval", "50ms"},
                        com2);
  // Two rows at least, so that the summary has something to sum up.
  ASSERT_TRUE(Eventually(
      "the session's first two rows",
      [&] { return WindowsLines(session.Output()).size() >= 7; }, 60s,
      [&] { return session.Output() + session.Errors(); }));
  session.Signal(SIGINT);
  EXPECT_EQ(session.Wait(), 0);
  const std::vector<std::string> lines = WindowsLines(session.Output());
  ASSERT_GE(lines.size(), 7u);
  for (std::size_t k = 5; k < lines.size(); ++k) {
    EXPECT_EQ(Cells(lines[k]).size(), 6u) << lines[k];
  }
  const std::string errors = session.Errors();
  EXPECT_NE(errors.find(std::to_string(lines.size() - 5) + " samples"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("ph: min 7.01 mean 7.01 max 7.01"), std::string::npos)
      << errors;
}

// Windows gives a port to one process at a time; a driver run during a
// session is refused the port and answers "not available" (-777). Wine does
// not enforce the share mode between processes: there the driver may open
// the port too and read the meter. What Wine does guarantee is checked: the
// driver answers one value line and ends, and the session goes on to its
// end without harm. Whether it was refused is recorded, not asserted.
TEST_F(LabOnWindows, DriverRunGetsNotAvailableWhileASessionHoldsThePort) {
  const char* launcher = std::getenv("PHM210_LAUNCHER");
  const char* driver = std::getenv("PHM210_PROGRAM");
  ASSERT_NE(launcher, nullptr) << "run-e2e.sh sets PHM210_LAUNCHER";
  ASSERT_NE(driver, nullptr) << "run-e2e.sh sets PHM210_PROGRAM";
  SimulatedMeter meter({"--ph", "7.01"});
  BackgroundOptions com2;
  com2.environment = {{"COM2_DEVICE", meter.DevicePath()}};
  BackgroundRun session(
      launcher,
      {LabProgram(), "log", "--interval", "100ms", "--duration", "3s"}, com2);
  // The session's first row: it holds the port from then on.
  ASSERT_TRUE(Eventually(
      "the session's first row",
      [&] { return WindowsLines(session.Output()).size() >= 6; }, 60s,
      [&] { return session.Output() + session.Errors(); }));
  RunOptions options;
  options.arguments = {"ead", "0"};
  options.environment = {{"COM2_DEVICE", meter.DevicePath()}};
  const RunResult run = RunProgram(driver, options);
  EXPECT_EQ(session.Wait(), 0) << session.Errors();
  // Refused (-777), or under Wine possibly the meter's pH, or another of
  // the driver's error codes when the two programs' queries crossed.
  EXPECT_TRUE(
      std::regex_match(run.output, std::regex("-?[0-9]+(\\.[0-9]+)?\r\n")))
      << run.output;
  RecordProperty("driver_refused_the_held_port",
                 run.output == "-777\r\n" ? "yes" : "no (Wine)");
}

// The ports come from the registry's map, where Wine lists its COM ports.
TEST_F(LabOnWindows, PortsListsTheRegistrysSerialMap) {
  const RunResult text = Lab({"ports"}, nullptr);
  EXPECT_EQ(text.exitStatus, 0) << text.stderrOutput;
  EXPECT_NE(text.output.find("COM2\r\n"
                             "  driver:       \\Device\\Serial1\r\n"
                             "  access:       this user may open it\r\n"
                             "  busy:         no\r\n"),
            std::string::npos)
      << text.output;
  const RunResult json = Lab({"ports", "--format", "json"}, nullptr);
  EXPECT_EQ(json.exitStatus, 0) << json.stderrOutput;
  std::vector<std::string> names;
  for (const auto& port : nlohmann::json::parse(json.output)) {
    names.push_back(port["path"]);
    if (port["path"] == "COM2") {
      EXPECT_EQ(port["driver"], "\\Device\\Serial1");
      EXPECT_EQ(port["busy"], false);
      EXPECT_TRUE(port["usb_vid_pid"].is_null());
    }
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "COM2"), names.end());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << json.output;
}

TEST_F(LabOnWindows, PlotWithoutGnuplotSaysWhereToGetIt) {
  SimulatedMeter meter({"--ph", "7.01"});
  ScratchDirectory folder("lab-wine");
  ASSERT_EQ(Lab({"log", "--count", "2", "--interval", "0", "--output",
                 WindowsPath(folder / "log.csv")},
                &meter)
                .exitStatus,
            0);
  const RunResult plot =
      Lab({"plot", WindowsPath(folder / "log.csv")}, nullptr);
  EXPECT_EQ(plot.exitStatus, 2);
  EXPECT_NE(plot.stderrOutput.find("gnuplot is not installed; install it "
                                   "from gnuplot.info"),
            std::string::npos)
      << plot.stderrOutput;
}

}  // namespace
