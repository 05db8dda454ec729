// phm210-lab doctor against the simulated meter: each way the meter can stand
// out of reach gives its check's problem line, the checks after it say why
// they were not made, and the status is 0 only for a reading.

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "lab_session.h"
#include "run_program.h"
#include "scratch_files.h"
#include "simulated_meter.h"

namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kCheckNames = {
    "port name",     "device",      "permission", "other programs",
    "line settings", "low latency", "pH query"};

RunResult Doctor(const std::string& port, std::vector<std::string> more = {},
                 RunOptions options = {}) {
  options.arguments = {"doctor", "--port", port};
  options.arguments.insert(options.arguments.end(), more.begin(), more.end());
  options.environment.push_back({"LC_ALL", "C"});
  return RunProgram(BuiltProgram("phm210-lab"), options);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  EXPECT_TRUE(SplitWholeLines(text, lines)) << text;
  return lines;
}

// The seven check lines, each "ok" or "problem" and the check's name, in
// order; returns the status word of each.
std::vector<std::string> Statuses(const std::string& output) {
  std::vector<std::string> statuses;
  const std::vector<std::string> lines = Lines(output);
  EXPECT_GE(lines.size(), kCheckNames.size()) << output;
  for (std::size_t i = 0; i < kCheckNames.size() && i < lines.size(); ++i) {
    const std::string status = lines[i].substr(0, 8);
    EXPECT_TRUE(status == "ok      " || status == "problem ") << lines[i];
    EXPECT_EQ(lines[i].substr(8, kCheckNames[i].size() + 2),
              kCheckNames[i] + ": ")
        << lines[i];
    statuses.push_back(status == "ok      " ? "ok" : "problem");
  }
  return statuses;
}

std::string CheckLine(const std::string& output, std::size_t check) {
  const std::vector<std::string> lines = Lines(output);
  return check < lines.size() ? lines[check] : std::string();
}

const std::vector<std::string> kAllOk(7, "ok");

TEST(Doctor, AnsweringMeterPassesEveryCheckWithTheReplyShown) {
  SimulatedMeter meter({"--ph", "7.01"});
  const RunResult run = Doctor(meter.DevicePath());
  EXPECT_EQ(run.exitStatus, 0) << run.output << run.stderrOutput;
  EXPECT_EQ(run.stderrOutput, "");
  EXPECT_EQ(Statuses(run.output), kAllOk);
  EXPECT_EQ(CheckLine(run.output, 0), "ok      port name: \"" +
                                          meter.DevicePath() +
                                          "\" is a path, opened as it is");
  EXPECT_EQ(CheckLine(run.output, 4),
            "ok      line settings: 9600 8N1, no flow control");
  // A pseudo-terminal has no low-latency mode.
  EXPECT_EQ(CheckLine(run.output, 5),
            "ok      low latency: not offered by this device; nothing to do");
  EXPECT_TRUE(std::regex_match(
      CheckLine(run.output, 6),
      std::regex(
          "ok      pH query: sent \"\\?RD pH\\\\r\", reply \".*7\\.01.*\\\\r\" "
          "\\(first byte after [0-9]+ ms, CR after [0-9]+ ms\\); the cut "
          "text \"[ 0-9.]*7\\.01\" reads as 7\\.01")))
      << CheckLine(run.output, 6);
  // The simulator keeps its side open; that is no holder.
  EXPECT_NE(CheckLine(run.output, 3).find("phm210-sim"), std::string::npos);
  meter.Stop();
  EXPECT_EQ(meter.Log(), "?RD pH\\r\n");
}

TEST(Doctor, ThePortNameSaysWhichVariableItCameFrom) {
  SimulatedMeter meter({"--ph", "7.01"});
  RunOptions options;
  options.environment = {{"COM2_DEVICE", meter.DevicePath()}};
  const RunResult run = Doctor("com2:", {}, options);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(CheckLine(run.output, 0), "ok      port name: \"com2:\" opens " +
                                          meter.DevicePath() +
                                          ", from COM2_DEVICE");
}

// A meter that answers wrongly or not at all: the port checks pass and the
// query says what came back.
TEST(Doctor, MeterThatDoesNotGiveAReading) {
  struct Case {
    std::vector<std::string> simulator;
    std::string wanted;  // in the pH query line
  };
  const Case cases[] = {
      {{"--silent"},
       "sent \"?RD pH\\r\", no reply in 1000 ms; the usual causes, in order: "
       "1) the cable: the meter needs a null-modem"},
      {{"--raw-ph", "ERR"}, "reply \"ERR\\r\" (first byte after "},
      {{"--raw-ph", "ERR"}, "the cut text \"ERR\" is no number"},
      {{"--no-cr"}, "the line never ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    SimulatedMeter meter(c.simulator);
    const RunResult run = Doctor(meter.DevicePath());
    EXPECT_EQ(run.exitStatus, 1);
    std::vector<std::string> wanted = kAllOk;
    wanted[6] = "problem";
    EXPECT_EQ(Statuses(run.output), wanted);
    EXPECT_NE(CheckLine(run.output, 6).find(c.wanted), std::string::npos)
        << CheckLine(run.output, 6);
  }
}

// Paths that are no serial device are looked at, never opened: a FIFO with
// no reader would be opened by a writer only to block, a file would be
// written.
TEST(Doctor, NoDeviceFileOrFifoIsAProblemAndNeverWritten) {
  const ScratchDirectory scratch("doctor");
  const std::string file = scratch / "file";
  const std::string fifo = scratch / "fifo";
  { std::ofstream(file) << "unchanged"; }
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string port;
    std::string wanted;
  };
  const Case cases[] = {
      {scratch / "missing",
       "problem device: " + (scratch / "missing") +
           " does not exist (No such file or directory); plug the "
           "adapter in or correct the name"},
      {file,
       "problem device: " + file + " is a regular file: not a serial device"},
      {fifo, "problem device: " + fifo + " is a FIFO: not a serial device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    const RunResult run = Doctor(c.port);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_FALSE(run.timedOut);
    const std::vector<std::string> wanted = {
        "ok", "problem", "problem", "problem", "problem", "problem", "problem"};
    EXPECT_EQ(Statuses(run.output), wanted);
    EXPECT_EQ(CheckLine(run.output, 1).substr(0, c.wanted.size()), c.wanted);
    for (std::size_t check = 2; check < 7; ++check) {
      EXPECT_NE(CheckLine(run.output, check).find(": not tried: "),
                std::string::npos);
    }
  }
  std::ifstream back(file);
  std::string content((std::istreambuf_iterator<char>(back)), {});
  EXPECT_EQ(content, "unchanged");
}

// Another run holds the port: doctor names it from /proc and does not wait.
TEST(Doctor, PortHeldByAnotherRunIsNamed) {
  struct Case {
    std::string program;
    std::vector<std::string> arguments;  // the port is added
    std::string name;
    std::vector<std::string> simulator;
  };
  // The driver holds the port only for one exchange: a meter answering late
  // keeps it there.
  const Case cases[] = {
      {"phm210-lab",
       {"log", "--interval", "100ms", "--duration", "20s"},
       "phm210-lab",
       {"--ph", "7.01"}},
      {"phm210", {"ea", "0"}, "phm210", {"--ph", "7.01", "--delay", "20000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    SimulatedMeter meter(c.simulator);
    std::vector<std::string> arguments = c.arguments;
    BackgroundOptions background;
    if (c.program == "phm210") {
      background.environment = {{"COM2_DEVICE", meter.DevicePath()}};
    } else {
      arguments.insert(arguments.begin(), {"--port", meter.DevicePath()});
    }
    BackgroundRun holder(BuiltProgram(c.program), arguments, background);
    // Until the holder has the port, doctor finds it free; give it time.
    RunResult run;
    for (int attempt = 0; attempt < 50; ++attempt) {
      std::this_thread::sleep_for(100ms);
      run = Doctor(meter.DevicePath());
      if (CheckLine(run.output, 3).starts_with("problem")) break;
    }
    holder.Signal(SIGTERM);
    holder.Wait();
    EXPECT_EQ(run.exitStatus, 1);
    const std::vector<std::string> wanted = {
        "ok", "ok", "ok", "problem", "problem", "problem", "problem"};
    EXPECT_EQ(Statuses(run.output), wanted);
    const std::string line = CheckLine(run.output, 3);
    EXPECT_NE(line.find("problem other programs: " + c.name + " (pid "),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("let that run end, or end it (kill "),
              std::string::npos)
        << line;
  }
}

TEST(Doctor, NoPermissionGivesTheGroupRemedy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  const passwd* nobody = getpwnam("nobody");
  const group* dialout = getgrnam("dialout");
  if (nobody == nullptr || dialout == nullptr) {
    GTEST_SKIP() << "no user nobody or no group dialout";
  }
  SimulatedMeter meter({"--ph", "7.01"});
  const std::string device = meter.DevicePath();
  ASSERT_EQ(chown(device.c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(chmod(device.c_str(), 0660), 0);
  RunOptions options;
  options.runAs = {{nobody->pw_uid, nobody->pw_gid}};
  const RunResult run = Doctor(device, {}, options);
  if (run.startFailed) GTEST_SKIP() << "user nobody cannot start phm210-lab";
  EXPECT_EQ(run.exitStatus, 1);
  const std::vector<std::string> wanted = {
      "ok", "ok", "problem", "problem", "problem", "problem", "problem"};
  EXPECT_EQ(Statuses(run.output), wanted);
  EXPECT_EQ(CheckLine(run.output, 2),
            "problem permission: this user may not open the device; " + device +
                " belongs to user root and group dialout, mode crw-rw----; "
                "this run is user nobody; the usual remedy: add user nobody "
                "to group dialout (sudo usermod -aG dialout nobody), then log "
                "out and in again (or a udev rule that gives the device to "
                "this user's group)");
  meter.Stop();
  EXPECT_EQ(meter.Log(), "");
}

TEST(Doctor, ReportAddsVersionsSystemPortAndTheLastExchange) {
  SimulatedMeter meter({"--raw-ph", "7.01"});
  const RunResult run = Doctor(meter.DevicePath(), {"--report"});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  const std::vector<std::string> lines = Lines(run.output);
  ASSERT_GE(lines.size(), 15u) << run.output;
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[8], "--- report for a bug report ---");
  EXPECT_EQ(lines[9], std::string("versions: phm210-lab ") +
                          PHM210_LAB_VERSION + ", phm210 " +
                          PHM210_LAB_VERSION);
  EXPECT_TRUE(lines[10].starts_with("system: Linux ")) << lines[10];
  EXPECT_EQ(lines[11],
            "port: \"" + meter.DevicePath() + "\" is a path, opened as it is");
  EXPECT_TRUE(lines[12].starts_with("device: " + meter.DevicePath() +
                                    ", a character device, owner "))
      << lines[12];
  EXPECT_TRUE(lines[13].starts_with("open in: phm210-sim (pid ")) << lines[13];
  EXPECT_EQ(lines[14], "sent: \"?RD pH\\r\"");
  EXPECT_TRUE(std::regex_match(
      lines[15], std::regex("received: \"7\\.01\\\\r\", first byte after "
                            "[0-9]+ ms, CR after [0-9]+ ms")))
      << lines[15];
  EXPECT_EQ(lines.back(), "--- end of report ---");
}

}  // namespace

namespace {

// No machine in a test has an adapter with this made-up id: every command
// refuses the selector with status 2 and names what it looked for.
// A diagnosis or a list that cannot be written is status 4 with the reason,
// never a silent 0.
TEST(Doctor, OutputThatCannotBeWrittenIsStatusFour) {
  SimulatedMeter meter;
  RunOptions full;
  full.stdoutKind = StdoutKind::DevFull;
  const RunResult doctor = Doctor(meter.DevicePath(), {"--report"}, full);
  EXPECT_EQ(doctor.exitStatus, 4);
  EXPECT_EQ(doctor.stderrOutput,
            "phm210-lab: cannot write the diagnosis on standard output\n");
#ifdef PHM210_LAB_PORTS
  full.arguments = {"ports"};
  full.environment = {{"LC_ALL", "C"}};
  const RunResult ports = RunProgram(BuiltProgram("phm210-lab"), full);
  EXPECT_EQ(ports.exitStatus, 4);
  EXPECT_EQ(ports.stderrOutput,
            "phm210-lab: cannot write the list of ports on standard output\n");
#endif
}

TEST(UsbPortSelector, WithoutAMatchEveryCommandIsAUsageError) {
#ifndef PHM210_LAB_PORTS
  GTEST_SKIP() << "phm210-lab built without libserialport";
#endif
  const std::vector<std::vector<std::string>> commands = {
      {"read"}, {"log", "--count", "1"}, {"doctor"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command.front());
    RunOptions options;
    options.arguments = {"--port", "usb:fffe:fffd:phm210-test"};
    options.arguments.insert(options.arguments.end(), command.begin(),
                             command.end());
    const RunResult run = RunProgram(BuiltProgram("phm210-lab"), options);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(run.stderrOutput.starts_with(
        "phm210-lab: --port usb:fffe:fffd:phm210-test: no USB serial port "
        "matches; "))
        << run.stderrOutput;
  }
}

}  // namespace
