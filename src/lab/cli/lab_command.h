#pragma once
// A command of the companion, and what one run carries from the command line
// to it: the options before the command (--port), the files named, and the
// session of a command that measures.

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "lab/cli/lab_arguments.h"
#include "lab/session/meter_session.h"
#include "lab/session/session_input.h"
#include "platform/stop_signals.h"

// What one run carries from its command line to its command. Each command
// keeps its own options in its own file, for the one command line a run
// reads; these are the ones the whole program reads.
struct Invocation {
  std::string port = "com2:";
  CLI::App* app = nullptr;
  std::vector<FileOption> fileOptions;
  // serve --broker: the overview reads a broker, and no port of this
  // computer is held. None where no command has the option.
  const std::string* overviewBroker = nullptr;
};

// A command of the companion: what --help says of it, whether it opens the
// meter's port, its options and what runs it once the line is read.
struct LabCommand {
  const char* name;
  const char* summary;
  const char* usage;  // its lines in the list of --help
  bool opensPort;
  // Whether it ends cleanly at a stop signal (its rows whole, a summary,
  // the port given back); the others end at once, as programs do.
  bool endsCleanlyAtAStop;
  void (*define)(CLI::App& command, Invocation& invocation);
  int (*run)(Invocation& invocation);
};

// The real session of a command that measures: the port the command line
// names, held until the command returns, the steady clock, the stop
// signals and standard input.
struct HeldSession {
  explicit HeldSession(const std::string& port) : meter(port) {}
  HeldPortMeter meter;
  SteadySessionClock clock;
  StandardInput input;
  LabSession session{meter, clock, StopSignalled, input};
};

// Runs a command that measures in the session of the port the command line
// names, held before its request is read and until it returns.
template <typename Request, Request (*requestOf)(const std::string& port),
          int (*run)(const Request& request, LabSession& session)>
int RunInSession(Invocation& invocation) {
  HeldSession held(invocation.port);
  return run(requestOf(invocation.port), held.session);
}

// A usb:VID:PID[:SERIAL] port becomes the path of the one adapter it names.
void ResolvePortSelector(std::string& port);

void CheckPort(const std::string& port);
