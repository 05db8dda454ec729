#pragma once
// Runs the simulated meter (phm210-sim, built beside the tests) for a test.
//
//   SimulatedMeter meter({"--ph", "7.01", "--mv", "-123"});
//   // the program under test finds it through COM2_DEVICE:
//   RunOptions run;
//   run.arguments = {"ead", "0"};
//   run.environment = {{"COM2_DEVICE", meter.DevicePath()}};
//   RunProgram(BuiltProgram("phm210"), run);
//   EXPECT_EQ(meter.Log(), "?RD pH\\r\n");
//
// Options are those of `phm210-sim --help` (--delay, --silent, --no-cr,
// --raw-ph, ...); --log is added by the helper. With --control PATH,
// Control("ph 4.00") changes the solution and waits until it is taken. The
// constructor returns once the pseudo-terminal exists; it throws
// std::runtime_error when the simulator cannot be started. The destructor stops
// it. The simulator always runs natively (PHM210_LAUNCHER is not put before
// it); PHM210_SIM, when set, names the simulator to run instead of the one
// built beside the tests.

#include <sys/types.h>

#include <string>
#include <vector>

class SimulatedMeter {
 public:
  explicit SimulatedMeter(const std::vector<std::string>& options = {});
  ~SimulatedMeter();
  SimulatedMeter(const SimulatedMeter&) = delete;
  SimulatedMeter& operator=(const SimulatedMeter&) = delete;

  // The pseudo-terminal's path, for COM2_DEVICE (or PortName).
  const std::string& DevicePath() const { return devicePath_; }

  // What the simulator received so far: one line per CR-terminated line,
  // escaped readably (CR as \r, other control bytes as \xHH, "\\" for a
  // backslash), each followed by a newline; bytes of an unfinished line
  // appear only after Stop().
  std::string Log() const;

  // Writes commands (lines such as "volume 5") on the control FIFO of a
  // simulator started with --control, and returns once the simulator has
  // taken them: it applies each line as it reads it, before it answers any
  // later query, so every reading asked for afterwards shows the change.
  // Throws std::runtime_error when the simulator has not read them within
  // a generous limit (it is stuck or has ended), naming the commands.
  void Control(const std::string& commands) const;

  // The simulator's process, e.g. to stop it for a while (SIGSTOP).
  pid_t Pid() const { return pid_; }

  // SIGTERM, then waits until it has ended. Stopping twice is harmless.
  void Stop();

  // SIGKILL, then waits: the line vanishes at once, as when a cable is
  // pulled.
  void Kill();

 private:
  void EndWith(int signal);

  pid_t pid_ = -1;
  std::string devicePath_;
  std::string logPath_;
  std::string controlPath_;  // --control's, if given
};
