#pragma once
// Runs a program as a child process and captures exactly what it writes on
// standard output and standard error, for end-to-end tests. Every test that
// starts a program starts it here.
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

enum class StderrKind {
  Pipe,        // a pipe read until the child ends
  Closed,      // file descriptor 2 closed
  BrokenPipe,  // a pipe whose reader is already gone
  Terminal,    // a pseudo-terminal in raw mode, read like the pipe
};

struct RunOptions {
  std::vector<std::string> arguments;  // after the program's name
  // Set in, or with an empty value removed from, the child's environment.
  std::vector<std::pair<std::string, std::string>> environment;
  StdoutKind stdoutKind = StdoutKind::Pipe;
  StderrKind stderrKind = StderrKind::Pipe;
  std::chrono::milliseconds timeLimit{30000};
  // Set on the child (resource, soft and hard limit) before it starts.
  std::vector<std::pair<int, rlim_t>> resourceLimits;
  // Runs the child as this user and group, without supplementary groups
  // (only a run started as root can drop to another user). A standard output
  // in a file is given to that user.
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
  // User and system time of the child itself (with a launcher, the
  // launcher's).
  std::chrono::milliseconds processorTime{0};
  // The child could not set itself up (its terminal, user or limits) or
  // execute the program: exit status 126 or 127 from the child's own code.
  bool startFailed = false;
};

RunResult RunProgram(const std::string& program, const RunOptions& options);

// Path of a program built beside the tests (PHM210_BUILD_DIR at compile time).
std::string BuiltProgram(const std::string& name);

// The phm210 executable that end-to-end tests run: PHM210_PROGRAM when set
// (another build, e.g. for another platform), else the one built beside them.
std::string ProgramUnderTest();

// The status of `phm210 titre` run as this user: 0 where the user may run
// the program under test, otherwise that of the failed start (a build tree
// whose directories are closed to others, as mktemp makes them, or an
// emulator that cannot read the program).
int ProbeRunAs(uid_t user, gid_t group);

// Its file name without the directory, as its failure reports name it.
std::string ProgramFileName();

// The first executable file called `name` in the directories of PATH, found
// as a shell would find it but without running one; nothing when there is
// none.
std::optional<std::string> ProgramOnPath(const std::string& name);

// Whether the program under test is a Windows build run under Wine
// (PHM210_UNDER_WINE, set by tools/wine/run-e2e.sh). There every run goes
// through the one COM2 link, and a few cases cannot be shown.
bool UnderWine();
