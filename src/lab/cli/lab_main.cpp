// phm210-lab: reads and logs the PHM210 over time, holding the port for the
// whole session. The command line is read here; the commands do the rest.

#include <CLI/CLI.hpp>
#include <clocale>
#include <sstream>
#include <string>
#include <vector>

#include "lab/cli/analysis_line.h"
#include "lab/cli/electrode_line.h"
#include "lab/cli/help_line.h"
#include "lab/cli/lab_app.h"
#include "lab/cli/log_line.h"
#include "lab/cli/plot_line.h"
#include "lab/cli/read_line.h"
#include "lab/cli/serve_line.h"
#include "lab/cli/titrate_line.h"
#include "lab/common/exit_status.h"
#include "lab/common/live_status.h"
#include "numbers/extended.h"
#include "platform/record_output.h"
#ifdef PHM210_LAB_DOCTOR
#include "lab/cli/doctor_line.h"
#endif
#ifdef PHM210_LAB_PORTS
#include "lab/cli/ports_line.h"
#endif
#ifdef PHM210_LAB_EXPORT
#include "lab/cli/export_line.h"
#endif

namespace {

// The table of commands, in the order of --help: export, doctor and ports
// where this build has them.
const LabCommand* const kCommands[] = {
    &kReadCommand,   &kLogCommand,     &kTitrateCommand, &kElectrodeCommand,
    &kPlotCommand,   &kAnalyseCommand, &kReportCommand,
#ifdef PHM210_LAB_EXPORT
    &kExportCommand,
#endif
    &kServeCommand,
#ifdef PHM210_LAB_DOCTOR
    &kDoctorCommand,
#endif
#ifdef PHM210_LAB_PORTS
    &kPortsCommand,
#endif
    &kHelpCommand,
};

}  // namespace

int main(int argc, char** argv) {
  // Text for people follows the locale; the records never do (their numbers
  // are written without it).
  std::setlocale(LC_ALL, "");
  PutFloatControlInForce();
  // Whatever a command prints, a reader that went away fails the write, so
  // that it ends with the status that says so rather than by a signal.
  StandardOutputRecord();

  Invocation invocation;
  CLI::App app{
      "Reads and logs the PHM210 pH meter over time, holding its port for the "
      "whole session. See phm210-lab(1).",
      "phm210-lab"};
  const std::vector<DefinedCommand> defined =
      DefineLabApp(app, invocation, kCommands);
  if (argc == 2 && std::string_view(argv[1]) == "--describe") {
    return PrintForUser(Described(app, defined), "the description");
  }

  try {
    app.parse(argc, argv);
    CheckFileNames(invocation.fileOptions);
    return RunParsedCommand(defined, invocation);
  } catch (const CLI::CallForHelp&) {
    return PrintForUser(app.help(), "the help");
  } catch (const CLI::CallForVersion&) {
    return PrintForUser(std::string(kVersionText) + "\n", "the version");
  } catch (const CLI::ParseError& error) {
    // A subcommand's --help lands here with its own help.
    if (error.get_exit_code() == 0) {
      std::ostringstream help;
      std::ostringstream problem;
      app.exit(error, help, problem);
      return PrintForUser(help.str() + problem.str(), "the help");
    }
    if (const std::optional<std::string> problem = NoCommandProblem(app)) {
      Message(*problem);
      return kExitUsage;
    }
    Message(OneLine(error.what()) + " (see phm210-lab --help)");
    return kExitUsage;
  } catch (const NoCommand& error) {
    Message(error.text);
    return kExitUsage;
  } catch (const UsageError& error) {
    Message(error.text + " (see phm210-lab --help)");
    return kExitUsage;
  }
}
