#pragma once
// phm210-lab's command line built from its table of commands: the options
// before a command, each command's own, the help around them, its
// description for completion, and the run of the command that was read.

#include <CLI/CLI.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lab/cli/lab_command.h"

inline constexpr const char* kVersionText = "phm210-lab " PHM210_VERSION;

// A command of the table, and the part of the command line that reads it.
struct DefinedCommand {
  const LabCommand* command;
  const CLI::App* line;
};

// Puts the options before a command and every command of `commands`, in
// that order, into `app`, with the help that lists them.
std::vector<DefinedCommand> DefineLabApp(
    CLI::App& app, Invocation& invocation,
    std::span<const LabCommand* const> commands);

// phm210-lab --describe: every command and its options, one a line, read
// from the definitions themselves so that nothing that names them can lag
// behind. A command that opens the port takes --port after its name too.
std::string Described(const CLI::App& app,
                      const std::vector<DefinedCommand>& defined);

// A command line that reached no command: CLI11 says only that one is
// required; this names what stood in its place and the commands there are.
// None when a command was read (its own options went wrong).
std::optional<std::string> NoCommandProblem(const CLI::App& app);

// Runs the command that was read, once its port is resolved and checked and
// the stop signals are caught where it ends cleanly at one.
int RunParsedCommand(const std::vector<DefinedCommand>& defined,
                     Invocation& invocation);
