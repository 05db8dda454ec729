// The port as a hostile environment offers it: files and FIFOs named as the
// port, the user's own terminal, runs killed while they hold the port, a line
// that another program left with flow control, a meter that goes away in the
// middle of the wait. Each run still answers as with a missing or a working
// meter, and leaves nothing behind that a later run or another program would
// suffer from.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pseudo_terminal.h"
#include "run_program.h"
#include "scratch_files.h"
#include "simulated_meter.h"

namespace {

using namespace std::chrono_literals;

// What a run prints when it gets no reading: the same for a file as for a
// missing device.
constexpr const char* kNotAvailableLine = "-777\r\n";

constexpr uid_t kUnprivilegedUser = 65534;  // nobody
constexpr gid_t kUnprivilegedGroup = 65534;

RunOptions Phm210Run(std::vector<std::string> arguments,
                     const std::string& device) {
  RunOptions run;
  run.arguments = std::move(arguments);
  run.environment = {{"COM2_DEVICE", device}, {"LC_ALL", "C"}};
  return run;
}

// A meter's reply, laid out so that a run that took the file for a port and
// sent its 7-byte query into it would read 9.99 from what follows.
const std::string kFileThatLooksLikeAReply = "XXXXXXXpH:  9.99\r";

TEST(HostilePort, FilesAndFifosAreNoPort) {
  ScratchDirectory scratch("hostile");
  const std::string file = scratch / "file";
  std::ofstream(file, std::ios::binary) << kFileThatLooksLikeAReply;
  const std::string readOnly = scratch / "read-only";
  std::ofstream(readOnly, std::ios::binary) << kFileThatLooksLikeAReply;
  chmod(readOnly.c_str(), 0444);
  const std::string link = scratch / "by-id-link";
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  const std::string fifo = scratch / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The FIFO holds a reply for whoever reads it; a run must not be that.
  const int fifoEnd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fifoEnd, 0);
  ASSERT_EQ(write(fifoEnd, kFileThatLooksLikeAReply.data(),
                  kFileThatLooksLikeAReply.size()),
            static_cast<ssize_t>(kFileThatLooksLikeAReply.size()));

  struct Case {
    const char* what;
    std::string path;
    const char* kind;  // as the trace names it
  };
  const Case cases[] = {
      {"regular file", file, "a regular file"},
      {"read-only file (root may write it)", readOnly, "a regular file"},
      {"symbolic link to a file", link, "a regular file"},
      {"FIFO", fifo, "a FIFO"},
      {"directory", scratch / "", "a directory"},
      // Never opened: opening some devices acts by itself.
      {"character device that is no terminal", "/dev/null",
       "a character device but no terminal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions run = Phm210Run({"ead", "0"}, c.path);
    run.environment.emplace_back("PHM210_TRACE", "1");
    const RunResult result = RunProgram(ProgramUnderTest(), run);
    EXPECT_EQ(result.output, kNotAvailableLine);
    EXPECT_EQ(result.exitStatus, 0);
    if (!UnderWine()) {
      EXPECT_NE(result.stderrOutput.find(std::string("is not a serial port (") +
                                         c.kind + ")"),
                std::string::npos)
          << result.stderrOutput;
    } else {
      // The Windows program names what Windows sees: under Wine a link to a
      // FIFO or a directory is no device at all, and a read-only file
      // refuses access as a port held by another program does.
      EXPECT_TRUE(result.stderrOutput.find("is not a serial port (") !=
                      std::string::npos ||
                  result.stderrOutput.find("held by another program") !=
                      std::string::npos)
          << result.stderrOutput;
    }
  }
  EXPECT_EQ(FileBytes(file), kFileThatLooksLikeAReply);
  EXPECT_EQ(FileBytes(readOnly), kFileThatLooksLikeAReply);
  std::string stillQueued(64, '\0');
  const ssize_t queued = read(fifoEnd, stillQueued.data(), stillQueued.size());
  stillQueued.resize(queued > 0 ? static_cast<std::size_t>(queued) : 0);
  EXPECT_EQ(stillQueued, kFileThatLooksLikeAReply) << "a run read the FIFO";
  close(fifoEnd);
}

TEST(HostilePort, StableLinkToATerminalStillWorks) {
  ScratchDirectory scratch("hostile");
  const std::string link = scratch / "usb-Meter_PHM210-if00-port0";
  SimulatedMeter meter({"--ph", "7.01", "--link", link});
  const RunResult result =
      RunProgram(ProgramUnderTest(), Phm210Run({"ead", "0"}, link));
  EXPECT_EQ(result.output, "7.00999999999999979\r\n");
  EXPECT_EQ(result.exitStatus, 0);
}

// The run's own terminal is the user's screen and keyboard: the query must
// not appear there, the terminal must stay as the user's shell set it, and a
// background run must not be stopped for touching it.
TEST(HostilePort, TheRunsOwnTerminalIsNoPort) {
  if (UnderWine()) {
    GTEST_SKIP() << "a Windows program's console is never a COM port; "
                    "under Wine COM2 leading to a terminal is the test "
                    "set-up's doing";
  }
  PseudoTerminal userTerminal;
  termios before;
  tcgetattr(userTerminal.Device(), &before);
  before.c_lflag |= ECHO | ICANON | ISIG;  // as a shell leaves it
  before.c_iflag |= ICRNL;
  before.c_oflag |= OPOST | ONLCR;
  cfsetispeed(&before, B38400);
  cfsetospeed(&before, B38400);
  tcsetattr(userTerminal.Device(), TCSANOW, &before);
  tcgetattr(userTerminal.Device(), &before);

  struct Case {
    const char* what;
    std::string device;
    bool inBackground;
  };
  const Case cases[] = {
      {"/dev/tty", "/dev/tty", false},
      {"/dev/tty from a background job", "/dev/tty", true},
      {"the terminal's own path", userTerminal.Path(), false},
      {"the terminal's own path from a background job", userTerminal.Path(),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions run = Phm210Run({"ead", "0"}, c.device);
    run.controllingTerminal = userTerminal.Path();
    run.inBackground = c.inBackground;
    run.timeLimit = 10s;
    const RunResult result = RunProgram(ProgramUnderTest(), run);
    EXPECT_FALSE(result.timedOut) << "the run was stopped";
    EXPECT_EQ(result.output, kNotAvailableLine);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(userTerminal.Read(1, 50ms), "") << "the query reached the screen";
    termios after;
    tcgetattr(userTerminal.Device(), &after);
    ExpectSameLineSettings(after, before);
  }
}

// Root passes over a terminal's exclusive mode, so what an ordinary user
// meets is only seen by dropping to one.
class UnprivilegedRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "needs root to run the program as user "
                   << kUnprivilegedUser;
    }
    if (const int status = ProbeRunAs(kUnprivilegedUser, kUnprivilegedGroup);
        status != 0) {
      GTEST_SKIP() << "user " << kUnprivilegedUser
                   << " cannot run the program here (status " << status
                   << "): a directory on its path is closed to others";
    }
  }

  // The meter's terminal, given to the unprivileged user as a udev rule or
  // the dialout group would.
  static void GiveToUser(const SimulatedMeter& meter) {
    ASSERT_EQ(chown(meter.DevicePath().c_str(), kUnprivilegedUser,
                    kUnprivilegedGroup),
              0);
  }

  static RunOptions AsUser(std::vector<std::string> arguments,
                           const std::string& device) {
    RunOptions run = Phm210Run(std::move(arguments), device);
    run.runAs = {{kUnprivilegedUser, kUnprivilegedGroup}};
    return run;
  }
};

TEST_F(UnprivilegedRuns, KilledRunLeavesThePortFree) {
  SimulatedMeter meter({"--ph", "7.01"});
  GiveToUser(meter);
  const int signals[] = {SIGKILL, SIGTERM, SIGINT, SIGHUP};
  for (const int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    // Channel 3 gets no query and no reply: the run waits with the port
    // held until the signal ends it.
    RunOptions held = AsUser({"ead", "3"}, meter.DevicePath());
    held.signalAfter = {{signal, 300ms}};
    const RunResult killed = RunProgram(ProgramUnderTest(), held);
    ASSERT_EQ(killed.signal, signal) << "the run ended before the signal";

    const RunResult next = RunProgram(ProgramUnderTest(),
                                      AsUser({"ead", "0"}, meter.DevicePath()));
    EXPECT_EQ(next.output, "7.00999999999999979\r\n");
    EXPECT_EQ(next.exitStatus, 0);
  }
}

TEST_F(UnprivilegedRuns, ConcurrentRunsStayExclusive) {
  SimulatedMeter meter({"--ph", "7.00", "--count-up"});
  GiveToUser(meter);
  constexpr int kRuns = 10;
  std::vector<RunResult> results(kRuns);
  std::vector<std::thread> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.emplace_back([&, i] {
      results[i] = RunProgram(ProgramUnderTest(),
                              AsUser({"ea", "0"}, meter.DevicePath()));
    });
  }
  for (std::thread& run : runs) run.join();
  // Runs that shared the wire would take each other's replies: readings
  // would repeat or be lost.
  std::set<std::string> lines;
  for (const RunResult& result : results) {
    EXPECT_EQ(result.exitStatus, 0);
    lines.insert(result.output);
  }
  std::set<std::string> expected;
  for (int i = 1; i <= kRuns; ++i) {
    expected.insert(std::to_string(700 + i) + "\r\n");
  }
  EXPECT_EQ(lines, expected);
}

// Another program left the line with flow control and other settings of its
// own. The exchange runs without flow control, and the line is handed back as
// it was found.
TEST(HostilePort, LineIsWithoutFlowControlAndHandedBackAsFound) {
  PseudoTerminal meterLine;
  termios found;
  tcgetattr(meterLine.Device(), &found);
  cfsetispeed(&found, B1200);
  cfsetospeed(&found, B1200);
  found.c_cflag |= CRTSCTS | CSTOPB | PARENB;
  found.c_iflag |= IXON | IXOFF | ICRNL;
  found.c_lflag |= ECHO | ICANON;
  found.c_oflag |= OPOST | ONLCR;
  tcsetattr(meterLine.Device(), TCSANOW, &found);
  tcgetattr(meterLine.Device(), &found);

  termios during{};
  std::thread meter([&] {
    // The query comes once the line is set up for the exchange.
    EXPECT_EQ(meterLine.Read(7, 5000ms), "?RD pH\r");
    tcgetattr(meterLine.Device(), &during);
    meterLine.Write("pH:  7.01\r");
  });
  const RunResult result =
      RunProgram(ProgramUnderTest(), Phm210Run({"ead", "0"}, meterLine.Path()));
  meter.join();
  EXPECT_EQ(result.output, "7.00999999999999979\r\n");
  EXPECT_EQ(during.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(during.c_iflag & (IXON | IXOFF | IXANY), 0u);
  EXPECT_EQ(during.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t{CS8});
  EXPECT_EQ(cfgetospeed(&during), B9600);

  termios after;
  tcgetattr(meterLine.Device(), &after);
  if (!UnderWine()) {
    ExpectSameLineSettings(after, found);
    return;
  }
  // A Windows program hands back what its device control block holds, and
  // Wine maps only that onto the terminal: speed, frame and flow control.
  constexpr tcflag_t kControlBlockFlags = CSIZE | PARENB | CSTOPB | CRTSCTS;
  EXPECT_EQ(after.c_cflag & kControlBlockFlags,
            found.c_cflag & kControlBlockFlags);
  EXPECT_EQ(after.c_iflag & (IXON | IXOFF), found.c_iflag & (IXON | IXOFF));
  EXPECT_EQ(cfgetospeed(&after), B1200);
}

// The meter goes away 900 ms into the one-second wait: the run still ends
// at its limit, counted from the start of the wait, not a second after the
// hang-up.
TEST(HostilePort, HangUpDoesNotRestartTheWait) {
  SimulatedMeter meter({"--delay", "900", "--hang-up-after", "0"});
  const RunResult result = RunProgram(
      ProgramUnderTest(), Phm210Run({"ead", "0"}, meter.DevicePath()));
  EXPECT_EQ(result.output, kNotAvailableLine);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_GE(result.elapsed, 1000ms);
  EXPECT_LT(result.elapsed, 1600ms) << "the wait started again at the hang-up";
}

// A port that another program holds for longer than the run may wait: the
// wait for its turn is the run's one second, with no second one for a reply
// that cannot come. The meter itself hears nothing.
TEST(HostilePort, PortHeldElsewhereCostsOneSecond) {
  // Wine opens the device for a Windows program without a look at the
  // locks of Linux processes: the Windows program's hold is its own share
  // mode, checked in the lab's tests under Wine.
  if (UnderWine()) GTEST_SKIP() << "Wine does not see a Linux process's lock";
  SimulatedMeter meter({"--ph", "7.01"});
  const int holder = ::open(meter.DevicePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  const RunResult result = RunProgram(
      ProgramUnderTest(), Phm210Run({"ead", "0"}, meter.DevicePath()));
  ::close(holder);
  EXPECT_EQ(result.output, kNotAvailableLine);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_GE(result.elapsed, 1000ms);
  EXPECT_LT(result.elapsed, 1600ms) << "a second wait after the turn's";
  meter.Stop();
  EXPECT_EQ(meter.Log(), "");
}

}  // namespace
