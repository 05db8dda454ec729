#include "lab/cli/lab_app.h"

#include <algorithm>

#include "lab/common/exit_status.h"
#include "platform/stop_signals.h"

namespace {

// What --port takes, and where the driver's com2: leads.
#ifdef _WIN32
#define LAB_PORT_HELP \
  "the meter's port: COM3, com3: (default: the driver's com2:, that is COM2)"
#else
#define LAB_PORT_HELP                                  \
  "device path of the meter, or usb:VID:PID[:SERIAL] " \
  "(default: the driver's com2:, COM2_DEVICE or /dev/ttyS1)"
#endif

// One option of the command line as --describe writes it: the command (or
// phm210-lab for the options before one), the option's long name or the
// argument's name, what it takes, and the values it allows when they are
// a fixed set. Completion and the documentation's checks read this line.
std::string DescribedOption(const std::string& command,
                            const CLI::Option& option) {
  const std::string kind = !option.nonpositional()          ? "argument"
                           : option.get_expected_max() == 0 ? "flag"
                           : option.get_expected_min() == 0 ? "optional"
                                                            : "value";
  // A fixed set shows in the type's name as {text,csv,json}.
  std::string choices;
  const std::string type = option.get_type_name();
  const std::size_t open = type.find('{');
  const std::size_t close = type.find('}', open);
  if (open != std::string::npos && close != std::string::npos) {
    choices = " " + type.substr(open + 1, close - open - 1);
    std::replace(choices.begin(), choices.end(), ',', ' ');
  }
  if (!option.nonpositional()) {
    return command + " " + option.get_name() + " " + kind + choices + "\n";
  }
  std::string lines;
  for (const std::string& name : option.get_lnames()) {
    lines += command + " --" + name + " " + kind + choices + "\n";
  }
  return lines;
}

}  // namespace

std::vector<DefinedCommand> DefineLabApp(
    CLI::App& app, Invocation& invocation,
    std::span<const LabCommand* const> commands) {
  invocation.app = &app;
  app.set_version_flag("--version", kVersionText);
  app.require_subcommand(1);
  app.fallthrough();
  app.add_option("--port", invocation.port, LAB_PORT_HELP);
  std::vector<DefinedCommand> defined;
  std::string footer = "Commands:\n";
  for (const LabCommand* command : commands) {
    CLI::App* subcommand = app.add_subcommand(command->name, command->summary);
    command->define(*subcommand, invocation);
    // A command's help shows its own synopsis, not the list of all.
    subcommand->footer(std::string("Synopsis:\n") + command->usage);
    defined.push_back({command, subcommand});
    footer += command->usage;
  }
  app.footer(footer +
             "\nDURATION: 250ms, 2s, 1.5m, 1h or plain seconds. LIST: "
             "ph,mv,temp.\nNumbers are written with '.' whatever the "
             "locale.\n" +
             kExitStatusHelp);
  return defined;
}

std::string Described(const CLI::App& app,
                      const std::vector<DefinedCommand>& defined) {
  std::string text;
  const CLI::Option* port = app.get_option("--port");
  for (const CLI::Option* option : app.get_options()) {
    text += DescribedOption("phm210-lab", *option);
  }
  for (const DefinedCommand& command : defined) {
    const std::string name = command.line->get_name();
    for (const CLI::Option* option : command.line->get_options()) {
      text += DescribedOption(name, *option);
    }
    if (command.command->opensPort) text += DescribedOption(name, *port);
  }
  return text;
}

std::optional<std::string> NoCommandProblem(const CLI::App& app) {
  if (!app.get_subcommands().empty()) return std::nullopt;
  const std::vector<std::string> rest = app.remaining();
  std::string problem = "a command is needed";
  if (!rest.empty()) {
    problem = rest.front().starts_with("-")
                  ? "a command is needed before " + Echoed(rest.front())
                  : "no command " + Echoed(rest.front());
  }
  return problem + "; the commands are: " + CommandList(app);
}

int RunParsedCommand(const std::vector<DefinedCommand>& defined,
                     Invocation& invocation) {
  for (const DefinedCommand& command : defined) {
    if (!command.line->parsed()) continue;
    // The overview reads a broker: no port of this computer is held.
    const bool readsABroker =
        invocation.overviewBroker && !invocation.overviewBroker->empty();
    if (command.command->opensPort && !readsABroker) {
      ResolvePortSelector(invocation.port);
      CheckPort(invocation.port);
    }
    if (command.command->endsCleanlyAtAStop) CatchStopSignals();
    return command.command->run(invocation);
  }
  // CLI11 requires one command: parsing ends with its error otherwise.
  throw UsageError{"a command is needed"};
}
