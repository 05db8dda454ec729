#include "lab/cli/help_line.h"

namespace {

struct HelpOptions {
  std::string topic;
} options;

void DefineHelp(CLI::App& help, Invocation&) {
  help.add_option("command", options.topic,
                  "the command to show (default: all)");
}

// help COMMAND shows that command alone, as COMMAND --help does; a topic
// that is no command is said with the commands this build has.
int RunHelpCommand(Invocation& invocation) {
  const std::string& topic = options.topic;
  if (topic.empty()) return PrintForUser(invocation.app->help(), "the help");
  for (const CLI::App* command : invocation.app->get_subcommands({})) {
    if (command->get_name() == topic) {
      return PrintForUser(command->help("phm210-lab"), "the help");
    }
  }
  throw NoCommand{"no command " + Echoed(topic) +
                  "; the commands are: " + CommandList(*invocation.app)};
}

}  // namespace

const LabCommand kHelpCommand = {
    .name = "help",
    .summary = "show the help of a command",
    .usage = "  help COMMAND\n",
    .opensPort = false,
    .endsCleanlyAtAStop = false,
    .define = DefineHelp,
    .run = RunHelpCommand,
};
