// phm210-lab: reads and logs the PHM210 over time, holding the port for the
// whole session. The command line is read here; the commands do the rest.

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "base/escaped_bytes.h"
#include "lab/lab_commands.h"
#include "lab/live_status.h"
#include "lab/number_text.h"
#include "lab/plot.h"
#include "lab/port_selector.h"
#include "lab/printed_output.h"
#include "lab/value_text.h"
#include "numbers/extended.h"
#include "platform/record_output.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kVersionText = "phm210-lab " PHM210_VERSION;

// The diagnosis looks at Linux's devices, users and processes; Windows has
// none of them, so its build has no doctor.
#ifdef PHM210_LAB_DOCTOR
#define LAB_DOCTOR_USAGE "  doctor    [--report]\n"
#else
#define LAB_DOCTOR_USAGE ""
#endif

// What --port takes, and where the driver's com2: leads.
#ifdef _WIN32
#define LAB_PORT_HELP \
  "the meter's port: COM3, com3: (default: the driver's com2:, that is COM2)"
#else
#define LAB_PORT_HELP                                  \
  "device path of the meter, or usb:VID:PID[:SERIAL] " \
  "(default: the driver's com2:, COM2_DEVICE or /dev/ttyS1)"
#endif

struct CommandLine {
  std::string port = "com2:";
  // read
  std::string channel = "ph";
  std::vector<std::string> readStable;
  std::string timeout = "5m";
  std::string readFormat = "text";
  // log
  std::string interval = "1s";
  std::string count;
  std::string duration;
  std::string channels = "ph";
  std::string logFormat = "csv";
  std::string output;
  bool append = false;
  std::string note;
  std::vector<std::string> logStable;
  // titrate
  std::string stepMl = "1";
  std::vector<std::string> titrateStable;
  std::string titrateOutput;
  std::string titrateFormat = "text";
  std::string titratePlot;
  // plot
  std::string plotInput;
  std::string plotOutput;
  // electrode
  std::string buffers;
  std::vector<std::string> electrodeStable;
  std::string electrodeLog;
  std::string electrodeFormat = "text";
  std::string waitTimeout = "5m";
  // doctor
  bool report = false;
  // ports
  std::string portsFormat = "text";
  // help
  std::string helpTopic;
};

// A usage error: one line on standard error, and the status that says so.
struct UsageError {
  std::string text;
};

// What was typed, echoed back in a message: escaped, between single quotes,
// and cut short so that a huge argument makes no huge message.
std::string Echoed(std::string_view text) {
  constexpr std::size_t kMostShown = 80;
  const bool cut = text.size() > kMostShown;
  return "'" + EscapedBytes(text.substr(0, kMostShown), '\'') +
         (cut ? "...'" : "'");
}

// More samples than a year at the fastest pace: a count beyond it is a slip
// (or a negative number), not a session.
constexpr std::uint64_t kMostSamples = 1'000'000'000;

Duration DurationArgument(const std::string& option, const std::string& text) {
  Duration duration;
  if (!ReadDuration(text, duration)) {
    throw UsageError{option + ": " + Echoed(text) +
                     " is no duration (write 250ms, 2s, 1.5m, 1h or seconds)"};
  }
  return duration;
}

// --stable with no value means each channel's own criterion.
std::optional<StabilityCriterion> CriterionArgument(
    const std::vector<std::string>& values) {
  if (values.empty() || values.front().empty()) return std::nullopt;
  StabilityCriterion criterion;
  if (!ReadCriterion(values.front(), criterion)) {
    throw UsageError{"--stable: " + Echoed(values.front()) +
                     " is no criterion (write DELTA/WINDOW, e.g. 0.01/10s)"};
  }
  // Nothing is ever within 0 of something else, and no window of readings
  // is no wait at all.
  if (!(criterion.delta > 0)) {
    throw UsageError{"--stable: " + Echoed(values.front()) +
                     " has a DELTA of 0; a stable channel needs one above 0"};
  }
  if (criterion.window <= Duration::zero()) {
    throw UsageError{"--stable: " + Echoed(values.front()) +
                     " has a WINDOW of 0; a stable channel needs one above 0"};
  }
  return criterion;
}

// A usb:VID:PID[:SERIAL] port becomes the path of the one adapter it names.
void ResolvePortSelector(std::string& port) {
  if (!IsUsbSelector(port)) return;
#ifdef PHM210_LAB_PORTS
  const SelectedPort selected = SelectUsbPort(port, ListSerialPorts());
  if (!selected.found) throw UsageError{selected.problem};
  port = selected.path;
#else
  throw UsageError{"--port " + port +
                   ": this build has no port listing (libserialport)"};
#endif
}

void CheckPort(const std::string& port) {
  // The serial link holds a port name of at most 255 bytes.
  if (port.empty() || port.size() > 255) {
    throw UsageError{"--port: a device path of 1 to 255 bytes is needed"};
  }
}

ReadRequest ReadRequestOf(const CommandLine& line, bool stableGiven) {
  ReadRequest request;
  request.port = line.port;
  if (!ReadChannelName(line.channel, true, request.channels)) {
    throw UsageError{"--channel: " + Echoed(line.channel) +
                     " is no channel (ph, mv, temp or all)"};
  }
  request.stable = stableGiven;
  request.criterion = CriterionArgument(line.readStable);
  request.timeout = DurationArgument("--timeout", line.timeout);
  request.format = line.readFormat == "csv"    ? ReadFormat::Csv
                   : line.readFormat == "json" ? ReadFormat::Json
                                               : ReadFormat::Text;
  return request;
}

LogRequest LogRequestOf(const CommandLine& line, bool countGiven,
                        bool durationGiven, bool stableGiven) {
  LogRequest request;
  request.port = line.port;
  request.interval = DurationArgument("--interval", line.interval);
  if (countGiven) {
    std::uint64_t count = 0;
    if (!ReadCount(line.count, kMostSamples, count) || count == 0) {
      throw UsageError{fmt::format(
          "--count: {} is no number of samples (write a whole number from 1 "
          "to {})",
          Echoed(line.count), kMostSamples)};
    }
    request.count = count;
  }
  if (durationGiven) {
    request.duration = DurationArgument("--duration", line.duration);
  }
  if (!ReadChannelList(line.channels, request.channels)) {
    throw UsageError{"--channels: " + Echoed(line.channels) +
                     " is no list of distinct channels (ph, mv, temp, "
                     "separated by commas)"};
  }
  request.format =
      line.logFormat == "ndjson" ? LogFormat::Ndjson : LogFormat::Csv;
  request.outputPath = line.output;
  request.append = line.append;
  request.note = line.note;
  request.stable = stableGiven;
  request.criterion = CriterionArgument(line.logStable);
  return request;
}

SummaryFormat SummaryFormatOf(const std::string& text) {
  return text == "json" ? SummaryFormat::Json : SummaryFormat::Text;
}

std::string PlotPath(const std::string& option, const std::string& path) {
  PlotFormat format;
  if (!path.empty() && !PlotFormatOf(path, format)) {
    throw UsageError{option + ": " + Echoed(path) +
                     " has no picture's extension (.svg, .png or .pdf)"};
  }
  return path;
}

PlotRequest PlotRequestOf(const CommandLine& line) {
  PlotRequest request;
  request.csvPath = line.plotInput;
  std::string output = line.plotOutput;
  if (output.empty()) {
    // FILE.csv is drawn as FILE.svg.
    const std::size_t dot = line.plotInput.rfind('.');
    const std::size_t slash = line.plotInput.rfind('/');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    output = line.plotInput.substr(0, hasExtension ? dot : std::string::npos) +
             ".svg";
  }
  request.outputPath = PlotPath("--output", output);
  return request;
}

TitrateRequest TitrateRequestOf(const CommandLine& line) {
  TitrateRequest request;
  request.port = line.port;
  double stepMl = 0;
  if (!ReadNumber(line.stepMl, stepMl) || !(stepMl > 0) ||
      stepMl > kMostMillilitres) {
    throw UsageError{fmt::format(
        "--step: {} is no volume (write mL above 0 and at most {}, with a "
        "'.', e.g. 0.5)",
        Echoed(line.stepMl), kMostMillilitres)};
  }
  request.stepMl = stepMl;
  request.criterion = CriterionArgument(line.titrateStable);
  request.timeout = DurationArgument("--timeout", line.waitTimeout);
  request.outputPath = line.titrateOutput;
  request.plotPath = PlotPath("--plot", line.titratePlot);
  request.format = SummaryFormatOf(line.titrateFormat);
  return request;
}

// "4.01,7.00,10.01": the buffers' pH, each on the scale and each once, since
// the slope is worked out between distinct buffers.
std::vector<double> BufferList(const std::string& text) {
  std::vector<double> buffers;
  std::string_view rest = text;
  // Each pH takes at least two bytes with its comma: the list is bounded.
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    double ph = 0;
    if (!ReadNumber(item, ph)) {
      throw UsageError{"--buffers: " + Echoed(item) +
                       " is no pH value (write a list with '.' as the decimal "
                       "point, e.g. 4.01,7.00,10.01)"};
    }
    if (!(ph >= 0 && ph <= 14)) {
      throw UsageError{"--buffers: pH " + LocaleText(ph) +
                       " is outside 0 to 14"};
    }
    if (std::find(buffers.begin(), buffers.end(), ph) != buffers.end()) {
      throw UsageError{"--buffers: pH " + LocaleText(ph) +
                       " is given twice; the slope needs distinct buffers"};
    }
    buffers.push_back(ph);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return buffers;
}

ElectrodeRequest ElectrodeRequestOf(const CommandLine& line) {
  ElectrodeRequest request;
  request.port = line.port;
  request.buffers = BufferList(line.buffers);
  request.criterion = CriterionArgument(line.electrodeStable);
  request.timeout = DurationArgument("--timeout", line.waitTimeout);
  request.logPath = line.electrodeLog;
  request.format = SummaryFormatOf(line.electrodeFormat);
  return request;
}

// An option that names a file, and where its value went.
struct FileOption {
  const CLI::Option* option;
  const std::string* path;
};

// An empty name opens no file: refused rather than taken for "none".
void CheckFileNames(const std::vector<FileOption>& fileOptions) {
  for (const FileOption& file : fileOptions) {
    if (file.option->count() > 0 && file.path->empty()) {
      throw UsageError{file.option->get_name() +
                       ": an empty file name names no file"};
    }
  }
}

// Text asked for (help, version) on standard output, and the status that
// says whether it got there.
int PrintForUser(const std::string& text, std::string_view what) {
  std::fputs(text.c_str(), stdout);
  return StatusAfterPrinting(kExitDone, what);
}

// CLI11's messages can span lines; a usage error is one line.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // Text for people follows the locale; the records never do (their numbers
  // are written without it).
  std::setlocale(LC_ALL, "");
  PutFloatControlInForce();
  // Whatever a command prints, a reader that went away fails the write, so
  // that it ends with the status that says so rather than by a signal.
  StandardOutputRecord();

  CommandLine line;
  CLI::App app{
      "Reads and logs the PHM210 pH meter over time, holding its port for the "
      "whole session. See phm210-lab(1).",
      "phm210-lab"};
  app.footer(std::string(R"(Commands:
  read  [--channel ph|mv|temp|all] [--stable [DELTA/WINDOW]] [--timeout DURATION]
        [--format text|csv|json]
  log   [--interval DURATION] [--count N | --duration DURATION] [--channels LIST]
        [--format csv|ndjson] [--output FILE [--append]] [--note TEXT]
        [--stable [DELTA/WINDOW]]
  titrate   [--step VOLUME] [--stable [DELTA/WINDOW]] [--timeout DURATION]
            [--output FILE.csv] [--plot FILE] [--format text|json]
  electrode --buffers LIST [--stable [DELTA/WINDOW]] [--timeout DURATION]
            [--log FILE.csv] [--format text|json]
  plot      FILE.csv [--output FILE.svg|.png|.pdf]
)" LAB_DOCTOR_USAGE R"(  ports     [--format text|json]
  help COMMAND

DURATION: 250ms, 2s, 1.5m, 1h or plain seconds. LIST: ph,mv,temp.
Numbers are written with '.' whatever the locale.
)") + kExitStatusHelp);
  app.set_version_flag("--version", kVersionText);
  app.require_subcommand(1);
  app.fallthrough();
  app.add_option("--port", line.port, LAB_PORT_HELP);

  CLI::App* read = app.add_subcommand("read", "read the meter once");
  read->add_option("--channel", line.channel, "ph, mv, temp or all")
      ->capture_default_str();
  CLI::Option* readStable =
      read->add_option("--stable", line.readStable,
                       "wait until stable: DELTA/WINDOW (default: the "
                       "channel's own criterion)")
          ->expected(0, 1);
  read->add_option("--timeout", line.timeout,
                   "give up waiting for a stable reading after this")
      ->capture_default_str();
  read->add_option("--format", line.readFormat)
      ->check(CLI::IsMember({"text", "csv", "json"}))
      ->capture_default_str();

  CLI::App* log = app.add_subcommand("log", "log samples on a schedule");
  log->add_option("--interval", line.interval,
                  "time between samples; 0: as fast as the line allows")
      ->capture_default_str();
  CLI::Option* count =
      log->add_option("--count", line.count, "end after N samples (1 or more)");
  CLI::Option* duration =
      log->add_option("--duration", line.duration, "end after this long");
  count->excludes(duration);
  log->add_option("--channels", line.channels,
                  "comma-separated channels: ph, mv, temp")
      ->capture_default_str();
  log->add_option("--format", line.logFormat)
      ->check(CLI::IsMember({"csv", "ndjson"}))
      ->capture_default_str();
  const CLI::Option* logOutput = log->add_option(
      "--output", line.output, "write rows to FILE instead of standard output");
  log->add_flag("--append", line.append, "add to an existing FILE");
  log->add_option("--note", line.note, "a note for the header");
  CLI::Option* logStable =
      log->add_option("--stable", line.logStable,
                      "add a stable column: DELTA/WINDOW (default: the "
                      "channel's own criterion)")
          ->expected(0, 1);

  CLI::App* titrate = app.add_subcommand(
      "titrate", "record a titration: a point per addition, stable pH");
  // Read as text: CLI11 would read a number through the locale.
  titrate->add_option("--step", line.stepMl,
                      "mL added for an empty line (default 1)");
  titrate
      ->add_option("--stable", line.titrateStable,
                   "when the pH is stable: DELTA/WINDOW (default: pH's "
                   "own criterion)")
      ->expected(0, 1);
  titrate
      ->add_option("--timeout", line.waitTimeout,
                   "give up a point whose pH is not stable after this")
      ->capture_default_str();
  const CLI::Option* titrateOutput = titrate->add_option(
      "--output", line.titrateOutput, "write the points to a new CSV file");
  const CLI::Option* titratePlot =
      titrate->add_option("--plot", line.titratePlot,
                          "draw the curve at the end: FILE.svg, .png or .pdf");
  titrate->add_option("--format", line.titrateFormat)
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();

  CLI::App* electrode = app.add_subcommand(
      "electrode", "check the electrode's slope and offset in buffers");
  electrode
      ->add_option("--buffers", line.buffers,
                   "the buffers' pH in the order used, e.g. 4.01,7.00,10.01")
      ->required();
  electrode
      ->add_option("--stable", line.electrodeStable,
                   "when mV and temperature are stable: DELTA/WINDOW "
                   "(default: each channel's own criterion)")
      ->expected(0, 1);
  electrode
      ->add_option("--timeout", line.waitTimeout,
                   "give up a buffer not stable after this")
      ->capture_default_str();
  const CLI::Option* electrodeLog =
      electrode->add_option("--log", line.electrodeLog,
                            "append the result to the electrode's history");
  electrode->add_option("--format", line.electrodeFormat)
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();

  CLI::App* plot =
      app.add_subcommand("plot", "draw a titration or log CSV with gnuplot");
  plot->add_option("file", line.plotInput, "the CSV record")->required();
  const CLI::Option* plotOutput =
      plot->add_option("--output", line.plotOutput,
                       "the picture: .svg, .png or .pdf (default: FILE.svg)");

#ifdef PHM210_LAB_DOCTOR
  CLI::App* doctor = app.add_subcommand(
      "doctor", "check the port and the meter step by step, with remedies");
  doctor->add_flag("--report", line.report,
                   "add a block to paste into a bug report");
#endif

#ifdef PHM210_LAB_PORTS
  CLI::App* ports = app.add_subcommand(
      "ports", "list the serial ports, their names, access and holders");
  ports->add_option("--format", line.portsFormat)
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
#endif

  // The topics are the commands this build has, so that help never names
  // one that is not there.
  std::vector<std::string> helpTopics;
  for (const CLI::App* command : app.get_subcommands({})) {
    helpTopics.push_back(command->get_name());
  }
  CLI::App* help = app.add_subcommand("help", "show the help of a command");
  help->add_option("command", line.helpTopic)->check(CLI::IsMember(helpTopics));

  try {
    app.parse(argc, argv);
    CheckFileNames({{logOutput, &line.output},
                    {titrateOutput, &line.titrateOutput},
                    {titratePlot, &line.titratePlot},
                    {electrodeLog, &line.electrodeLog},
                    {plotOutput, &line.plotOutput}});
    if (help->parsed()) {
      const CLI::App* topic =
          line.helpTopic.empty() ? &app : app.get_subcommand(line.helpTopic);
      return PrintForUser(topic->help(), "the help");
    }
#ifdef PHM210_LAB_PORTS
    if (ports->parsed()) {
      return RunPorts({line.portsFormat == "json"}, ListSerialPorts);
    }
#endif
    // A plot reads a file: no port is needed.
    if (plot->parsed()) return RunPlot(PlotRequestOf(line));
    ResolvePortSelector(line.port);
    CheckPort(line.port);
#ifdef PHM210_LAB_DOCTOR
    if (doctor->parsed()) return RunDoctor({line.port, line.report});
#endif
    if (read->parsed()) {
      return RunRead(ReadRequestOf(line, readStable->count() > 0));
    }
    if (titrate->parsed()) return RunTitrate(TitrateRequestOf(line));
    if (electrode->parsed()) return RunElectrode(ElectrodeRequestOf(line));
    return RunLog(LogRequestOf(line, count->count() > 0, duration->count() > 0,
                               logStable->count() > 0));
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
    Message(OneLine(error.what()) + " (see phm210-lab --help)");
    return kExitUsage;
  } catch (const UsageError& error) {
    Message(error.text + " (see phm210-lab --help)");
    return kExitUsage;
  }
}
