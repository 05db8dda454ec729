#pragma once
// Runs a program as a child process and captures exactly what it writes on
// standard output, for end-to-end tests.
//
// PHM210_LAUNCHER, when set in the test's environment, is put before the
// program (for instance an emulator), so the same cases drive any build.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class StdoutKind {
  Pipe,        // a pipe read until the child ends
  File,        // a regular file, read back afterwards
  Terminal,    // a pseudo-terminal in raw mode (a character device)
  DevFull,     // /dev/full: every write fails with ENOSPC
  Closed,      // file descriptor 1 closed
  BrokenPipe,  // a pipe whose reader is already gone
};

struct RunOptions {
  std::vector<std::string> arguments;  // after the program's name
  // Set in, or with an empty value removed from, the child's environment.
  std::vector<std::pair<std::string, std::string>> environment;
  StdoutKind stdoutKind = StdoutKind::Pipe;
  // Standard error a pseudo-terminal in raw mode instead of a pipe; what the
  // child writes there is read all the same.
  bool stderrOnTerminal = false;
  std::chrono::milliseconds timeLimit{30000};
  // Set on the child (resource, soft and hard limit) before it starts.
  std::vector<std::pair<int, rlim_t>> resourceLimits;
  // Runs the child as this user and group, without supplementary groups
  // (only a run started as root can drop to another user).
  std::optional<std::pair<uid_t, gid_t>> runAs;
  // Sends this signal to the child once the time has passed, as a user or a
  // supervisor ending a run would.
  std::optional<std::pair<int, std::chrono::milliseconds>> signalAfter;
  // Starts the child in a session of its own with this terminal as its
  // controlling terminal, as a login shell runs its commands; with
  // `inBackground` another process group has the terminal, as when the run
  // is a background job.
  std::string controllingTerminal;
  bool inBackground = false;
};

struct RunResult {
  std::string output;   // every byte written on standard output
  int exitStatus = -1;  // -1 when ended by a signal
  int signal = 0;       // the ending signal, or 0
  bool timedOut = false;
  std::string stderrOutput;
  std::chrono::milliseconds elapsed{0};
};

RunResult RunProgram(const std::string& program, const RunOptions& options);

// Path of a program built beside the tests (PHM210_BUILD_DIR at compile time).
std::string BuiltProgram(const std::string& name);

// The phm210 executable that end-to-end tests run: PHM210_PROGRAM when set
// (another build, e.g. for another platform), else the one built beside them.
std::string ProgramUnderTest();

// Its file name without the directory, as its failure reports name it.
std::string ProgramFileName();

// Whether the program under test is a Windows build run under Wine
// (PHM210_UNDER_WINE, set by tools/wine/run-e2e.sh). There every run goes
// through the one COM2 link, and a few cases cannot be shown.
bool UnderWine();
