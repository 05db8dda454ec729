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
#include "lab/acquisition/log_command.h"
#include "lab/acquisition/read_command.h"
#include "lab/common/exit_status.h"
#include "lab/common/listen_address.h"
#include "lab/common/live_status.h"
#include "lab/common/number_text.h"
#include "lab/common/printed_output.h"
#include "lab/common/value_text.h"
#include "lab/diagnosis/doctor_command.h"
#include "lab/diagnosis/ports_command.h"
#include "lab/electrode/electrode_command.h"
#include "lab/report/plot.h"
#include "lab/report/plot_command.h"
#include "lab/serve/overview_command.h"
#include "lab/serve/serve_command.h"
#include "lab/session/meter_session.h"
#include "lab/session/port_selector.h"
#include "lab/session/stability_criterion.h"
#include "lab/titration/analyse_command.h"
#include "lab/titration/titrate_command.h"
#include "numbers/extended.h"
#include "platform/record_output.h"
#include "platform/stop_signals.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kVersionText = "phm210-lab " PHM210_VERSION;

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
  PublishOptions publish;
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
  std::string bufferSet;
  std::string electrodeFormat = "text";
  std::string waitTimeout = "5m";
  // serve
  std::string listen = "127.0.0.1:8210";
  std::string serveInterval = "1s";
  std::string records = ".";
  std::vector<std::string> serveStable;
  BrokerOptions broker;  // serve --broker: the overview of many meters
  // doctor
  bool report = false;
  // ports
  std::string portsFormat = "text";
  // analyse, report (and titrate's analysis)
  std::string analyseInput;
  std::string titrant;
  std::string sample;
  std::string threshold = "0.5";
  std::string analyseFormat = "text";
  std::string reportOutput;
  std::string reportTitle;
  // help
  std::string helpTopic;
};

// A usage error: one line on standard error, and the status that says so.
struct UsageError {
  std::string text;
};

// A command line without a command it knows: one line that names the
// commands, with the status of a usage error.
struct NoCommand {
  std::string text;
};

// The commands this build has, in the order of --help.
std::string CommandList(const CLI::App& app) {
  std::string list;
  for (const CLI::App* command : app.get_subcommands({})) {
    list += (list.empty() ? "" : ", ") + command->get_name();
  }
  return list;
}

// What was typed, echoed back in a message: escaped, between single quotes,
// and cut short so that a huge argument makes no huge message.
std::string Echoed(std::string_view text) {
  constexpr std::size_t kMostShown = 80;
  const bool cut = text.size() > kMostShown;
  return "'" + EscapedBytes(text.substr(0, kMostShown), '\'') +
         (cut ? "...'" : "'");
}

// Far beyond any session (months at the line's fastest pace): a count above
// it is a slip, or a negative number that would wrap around.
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
  // A DELTA of 0 asks for a meter without noise, and a WINDOW of 0 for no
  // watch at all: both are slips, not criteria.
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

// A text that goes into a record's header or a picture is one line of what
// a person typed: a control character (a line end, an escape sequence that
// retitles or clears a terminal showing it later) is refused.
void CheckNoControls(const char* option, const std::string& text) {
  for (const unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      throw UsageError{std::string(option) + ": " + Echoed(text) +
                       " holds a control character"};
    }
  }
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
  request.format = line.logFormat == "ndjson"   ? LogFormat::Ndjson
                   : line.logFormat == "influx" ? LogFormat::Influx
                                                : LogFormat::Csv;
  request.outputPath = line.output;
  request.append = line.append;
  CheckNoControls("--note", line.note);
  request.note = line.note;
  request.stable = stableGiven;
  request.criterion = CriterionArgument(line.logStable);
  if (!line.publish.url.empty()) {
    PublishRequest publish;
    const std::string problem =
        ReadPublishOptions(line.publish, request.interval, publish);
    if (!problem.empty()) throw UsageError{problem};
    request.publish = std::move(publish);
  }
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

// A positive amount up to `most`, written with a '.'; none when not given.
std::optional<double> AmountArgument(const std::string& option,
                                     const std::string& text, double most,
                                     const char* what) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  if (!ReadNumber(text, value) || !(value > 0) || value > most) {
    throw UsageError{
        fmt::format("{}: {} is no {} (write a number above 0 and "
                    "at most {}, with a '.')",
                    option, Echoed(text), what, most)};
  }
  return value;
}

// Steeper than any titration curve's peak: a threshold beyond it is a slip.
constexpr double kMostSlopePhPerMl = 1000;

TitrationConditions ConditionsOf(const CommandLine& line) {
  TitrationConditions conditions;
  conditions.titrantMolar =
      AmountArgument("--titrant", line.titrant, kMostMolar, "concentration");
  conditions.sampleMl =
      AmountArgument("--sample", line.sample, kMostMillilitres, "volume");
  conditions.thresholdPhPerMl = *AmountArgument("--threshold", line.threshold,
                                                kMostSlopePhPerMl, "threshold");
  return conditions;
}

AnalyseRequest AnalyseRequestOf(const CommandLine& line) {
  return {line.analyseInput, ConditionsOf(line),
          SummaryFormatOf(line.analyseFormat)};
}

ReportRequest ReportRequestOf(const CommandLine& line) {
  ReportRequest request;
  request.csvPath = line.analyseInput;
  PlotFormat format = PlotFormat::Svg;
  if (!PlotFormatOf(line.reportOutput, format) || format != PlotFormat::Pdf) {
    throw UsageError{"--output: " + Echoed(line.reportOutput) +
                     " is no PDF file's name (.pdf)"};
  }
  request.outputPath = line.reportOutput;
  CheckNoControls("--title", line.reportTitle);
  request.title = line.reportTitle;
  request.conditions = ConditionsOf(line);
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
  request.conditions = ConditionsOf(line);
  return request;
}

// "4.01,7.00,10.01": the buffers' pH, each on the scale and each once, since
// the slope is worked out between distinct buffers.
std::vector<double> BufferList(std::string_view text) {
  std::vector<double> buffers;
  const BufferListProblem problem = ReadBufferList(text, buffers);
  switch (problem.kind) {
    case BufferListProblem::Kind::NotANumber:
      throw UsageError{"--buffers: " + Echoed(problem.item) +
                       " is no pH value (write a list with '.' as the decimal "
                       "point, e.g. 4.01,7.00,10.01)"};
    case BufferListProblem::Kind::OffScale:
      throw UsageError{"--buffers: pH " + LocaleText(problem.ph) +
                       " is outside 0 to 14"};
    case BufferListProblem::Kind::Twice:
      throw UsageError{"--buffers: pH " + LocaleText(problem.ph) +
                       " is given twice; the slope needs distinct buffers"};
    case BufferListProblem::Kind::None:
      break;
  }
  return buffers;
}

// "4.01,7.00,10.01" (found in --buffer-set, or the set that holds them
// all), "custom:4.00,7.02" (taken as given) or "auto" (recognised).
void ReadBuffers(const CommandLine& line, ElectrodeRequest& request) {
  std::optional<BufferSet> asked;
  if (!line.bufferSet.empty()) asked = BufferSetNamed(line.bufferSet);
  constexpr std::string_view kCustom = "custom:";
  const std::string_view text = line.buffers;
  if (text == "auto") {
    request.recogniseBuffers = true;
    request.buffers.set = asked.value_or(BufferSet::Technical);
    return;
  }
  if (text.substr(0, kCustom.size()) == kCustom) {
    if (asked) {
      throw UsageError{
          "--buffer-set: custom buffers are taken as given, in no set"};
    }
    request.buffers.nominal = BufferList(text.substr(kCustom.size()));
    return;
  }
  const std::vector<double> nominal = BufferList(text);
  request.buffers = ChooseBufferSet(nominal, asked);
  if (!request.buffers.problem.empty()) {
    throw UsageError{"--buffers: " + request.buffers.problem};
  }
}

ElectrodeRequest ElectrodeRequestOf(const CommandLine& line) {
  ElectrodeRequest request;
  request.port = line.port;
  ReadBuffers(line, request);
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

// CLI11's messages can span lines and echo what was typed as it is; a
// usage error is one line, escaped, and short whatever was typed.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  constexpr std::size_t kMostShown = 240;
  const bool cut = text.size() > kMostShown;
  return EscapedBytes(std::string_view(text).substr(0, kMostShown)) +
         (cut ? "..." : "");
}

// What one run carries from its command line to its command: the values
// read, and which of the options whose presence matters were given.
struct Invocation {
  CommandLine line;
  CLI::App* app = nullptr;
  const CLI::Option* readStable = nullptr;
  const CLI::Option* count = nullptr;
  const CLI::Option* duration = nullptr;
  const CLI::Option* logStable = nullptr;
  std::vector<FileOption> fileOptions;
};

void DefineRead(CLI::App& read, Invocation& invocation) {
  CommandLine& line = invocation.line;
  read.add_option("--channel", line.channel, "ph, mv, temp or all")
      ->capture_default_str();
  invocation.readStable =
      read.add_option("--stable", line.readStable,
                      "wait until stable: DELTA/WINDOW (default: the "
                      "channel's own criterion)")
          ->expected(0, 1);
  read.add_option("--timeout", line.timeout,
                  "give up waiting for a stable reading after this")
      ->capture_default_str();
  read.add_option("--format", line.readFormat)
      ->check(CLI::IsMember({"text", "csv", "json"}))
      ->capture_default_str();
}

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

int RunReadCommand(Invocation& invocation) {
  HeldSession held(invocation.line.port);
  return RunRead(
      ReadRequestOf(invocation.line, invocation.readStable->count() > 0),
      held.session);
}

// log --publish and the options that only go with it.
void DefinePublishOptions(CLI::App& log, Invocation& invocation) {
  PublishOptions& publish = invocation.line.publish;
  CLI::Option* url = log.add_option("--publish", publish.url,
                                    "publish each sample to an MQTT broker: "
                                    "mqtt[s]://HOST[:PORT]/PREFIX")
                         ->type_name("URL");
  invocation.fileOptions.push_back(
      {log.add_option("--cafile", publish.cafile,
                      "the authority that signed an mqtts:// broker")
           ->type_name("FILE")
           ->needs(url),
       &publish.cafile});
  invocation.fileOptions.push_back(
      {log.add_option("--credentials", publish.credentialsPath,
                      "the broker's login: 'username' and 'password' lines, "
                      "or NAME:SECRET")
           ->type_name("FILE")
           ->needs(url),
       &publish.credentialsPath});
  invocation.fileOptions.push_back(
      {log.add_option("--spool", publish.spoolPath,
                      "keep unpublished samples in FILE, across restarts")
           ->type_name("FILE")
           ->needs(url),
       &publish.spoolPath});
  log.add_option("--spool-limit", publish.spoolLimit,
                 "the most samples kept for the broker; the oldest go first "
                 "(default: a day of samples)")
      ->type_name("N")
      ->needs(url);
  log.add_flag("--ha-discovery", publish.haDiscovery,
               "announce the channels to Home Assistant")
      ->needs(url);
}

void DefineLog(CLI::App& log, Invocation& invocation) {
  CommandLine& line = invocation.line;
  log.add_option("--interval", line.interval,
                 "time between samples; 0: as fast as the line allows")
      ->capture_default_str();
  // Read as text: CLI11 would wrap a negative count into a huge one.
  CLI::Option* count =
      log.add_option("--count", line.count, "end after N samples (1 or more)")
          ->type_name("N");
  CLI::Option* duration =
      log.add_option("--duration", line.duration, "end after this long");
  count->excludes(duration);
  invocation.count = count;
  invocation.duration = duration;
  log.add_option("--channels", line.channels,
                 "comma-separated channels: ph, mv, temp")
      ->capture_default_str();
  log.add_option("--format", line.logFormat)
      ->check(CLI::IsMember({"csv", "ndjson", "influx"}))
      ->capture_default_str();
  invocation.fileOptions.push_back(
      {log.add_option("--output", line.output,
                      "write rows to FILE instead of standard output"),
       &line.output});
  log.add_flag("--append", line.append, "add to an existing FILE");
  log.add_option("--note", line.note, "a note for the header");
  invocation.logStable =
      log.add_option("--stable", line.logStable,
                     "add a stable column: DELTA/WINDOW (default: the "
                     "channel's own criterion)")
          ->expected(0, 1);
  DefinePublishOptions(log, invocation);
}

int RunLogCommand(Invocation& invocation) {
  HeldSession held(invocation.line.port);
  return RunLog(LogRequestOf(invocation.line, invocation.count->count() > 0,
                             invocation.duration->count() > 0,
                             invocation.logStable->count() > 0),
                held.session);
}

// The options of a titration's analysis, on analyse, report and titrate.
void DefineAnalysisOptions(CLI::App& command, CommandLine& line) {
  command
      .add_option("--titrant", line.titrant,
                  "the base's concentration, mol/L (for the concentration "
                  "and the fit)")
      ->type_name("MOLAR");
  command
      .add_option("--sample", line.sample,
                  "the acid sample's volume, mL (for the concentration and "
                  "the fit)")
      ->type_name("ML");
  command
      .add_option("--threshold", line.threshold,
                  "the least peak of dpH/dV, pH/mL, that is an equivalence "
                  "point")
      ->type_name("PH_PER_ML")
      ->capture_default_str();
}

void DefineTitrate(CLI::App& titrate, Invocation& invocation) {
  CommandLine& line = invocation.line;
  // Read as text: CLI11 would read a number through the locale.
  titrate
      .add_option("--step", line.stepMl,
                  "mL added for an empty line (default 1)")
      ->type_name("VOLUME");
  titrate
      .add_option("--stable", line.titrateStable,
                  "when the pH is stable: DELTA/WINDOW (default: pH's "
                  "own criterion)")
      ->expected(0, 1);
  titrate
      .add_option("--timeout", line.waitTimeout,
                  "give up a point whose pH is not stable after this")
      ->capture_default_str();
  invocation.fileOptions.push_back(
      {titrate.add_option("--output", line.titrateOutput,
                          "write the points to a new CSV file"),
       &line.titrateOutput});
  invocation.fileOptions.push_back(
      {titrate.add_option("--plot", line.titratePlot,
                          "draw the curve at the end: FILE.svg, .png or .pdf"),
       &line.titratePlot});
  DefineAnalysisOptions(titrate, line);
  titrate.add_option("--format", line.titrateFormat)
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
}

int RunTitrateCommand(Invocation& invocation) {
  HeldSession held(invocation.line.port);
  return RunTitrate(TitrateRequestOf(invocation.line), held.session);
}

void DefineElectrode(CLI::App& electrode, Invocation& invocation) {
  CommandLine& line = invocation.line;
  electrode
      .add_option("--buffers", line.buffers,
                  "the buffers by their pH at 25 degC, in the order used "
                  "(e.g. 4.01,7.00,10.01); custom:LIST for values of your "
                  "own, auto to recognise each")
      ->required();
  electrode
      .add_option("--buffer-set", line.bufferSet,
                  "the buffers' tables: nist or technical (default: the set "
                  "that holds all of them; technical with auto)")
      ->check(CLI::IsMember({"nist", "technical"}));
  electrode
      .add_option("--stable", line.electrodeStable,
                  "when mV and temperature are stable: DELTA/WINDOW "
                  "(default: each channel's own criterion)")
      ->expected(0, 1);
  electrode
      .add_option("--timeout", line.waitTimeout,
                  "give up a buffer not stable after this")
      ->capture_default_str();
  invocation.fileOptions.push_back(
      {electrode.add_option("--log", line.electrodeLog,
                            "append the result to the electrode's history"),
       &line.electrodeLog});
  electrode.add_option("--format", line.electrodeFormat)
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
}

int RunElectrodeCommand(Invocation& invocation) {
  HeldSession held(invocation.line.port);
  return RunElectrode(ElectrodeRequestOf(invocation.line), held.session);
}

void DefinePlot(CLI::App& plot, Invocation& invocation) {
  CommandLine& line = invocation.line;
  plot.add_option("file", line.plotInput, "the CSV record")->required();
  invocation.fileOptions.push_back(
      {plot.add_option("--output", line.plotOutput,
                       "the picture: .svg, .png or .pdf (default: FILE.svg)"),
       &line.plotOutput});
}

int RunPlotCommand(Invocation& invocation) {
  return RunPlot(PlotRequestOf(invocation.line));
}

void DefineAnalyse(CLI::App& analyse, Invocation& invocation) {
  CommandLine& line = invocation.line;
  analyse.add_option("file", line.analyseInput, "the titration's CSV record")
      ->required();
  DefineAnalysisOptions(analyse, line);
  analyse.add_option("--format", line.analyseFormat)
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
}

int RunAnalyseCommand(Invocation& invocation) {
  return RunAnalyse(AnalyseRequestOf(invocation.line));
}

void DefineReport(CLI::App& report, Invocation& invocation) {
  CommandLine& line = invocation.line;
  report.add_option("file", line.analyseInput, "the titration's CSV record")
      ->required();
  invocation.fileOptions.push_back(
      {report.add_option("--output", line.reportOutput, "the report: FILE.pdf")
           ->required(),
       &line.reportOutput});
  report.add_option("--title", line.reportTitle,
                    "the report's title (default: Titration)");
  DefineAnalysisOptions(report, line);
}

int RunReportCommand(Invocation& invocation) {
  return RunReport(ReportRequestOf(invocation.line));
}

ServeRequest ServeRequestOf(const CommandLine& line) {
  ServeRequest request;
  request.port = line.port;
  const std::optional<ListenAddress> listen = ReadListenAddress(line.listen);
  if (!listen) {
    throw UsageError{"--listen: " + Echoed(line.listen) +
                     " is no ADDR:PORT (an IPv4 address and a port from 0, any "
                     "free one, to 65535, e.g. 127.0.0.1:8210 or "
                     "0.0.0.0:8210)"};
  }
  request.listenHost = listen->host;
  request.listenPort = listen->port;
  request.interval = DurationArgument("--interval", line.serveInterval);
  // A sample takes three queries: no pace is faster than the line.
  if (request.interval <= Duration::zero()) {
    throw UsageError{"--interval: " + Echoed(line.serveInterval) +
                     " is no interval for a live view (write one above 0, "
                     "e.g. 1s or 100ms)"};
  }
  request.recordsFolder = line.records;
  request.criterion = CriterionArgument(line.serveStable);
  request.timeout = DurationArgument("--timeout", line.waitTimeout);
  return request;
}

OverviewRequest OverviewRequestOf(const CommandLine& line) {
  OverviewRequest request;
  const ServeRequest served = ServeRequestOf(line);
  request.listenHost = served.listenHost;
  request.listenPort = served.listenPort;
  if (const std::string problem =
          ReadBrokerAccess(line.broker, BrokerRole::Subscriber, "--broker",
                           request.subscription);
      !problem.empty()) {
    throw UsageError{problem};
  }
  return request;
}

// serve --broker and the options that only go with it; the meter's own
// options make no sense without a meter.
void DefineBrokerOptions(CLI::App& serve, Invocation& invocation,
                         const std::vector<CLI::Option*>& meterOptions) {
  BrokerOptions& broker = invocation.line.broker;
  CLI::Option* url =
      serve
          .add_option("--broker", broker.url,
                      "show every meter publishing to an MQTT broker under a "
                      "pattern instead of one meter: "
                      "mqtt[s]://HOST[:PORT]/PATTERN, e.g. lab/+")
          ->type_name("URL");
  for (CLI::Option* option : meterOptions) url->excludes(option);
  invocation.fileOptions.push_back(
      {serve
           .add_option("--cafile", broker.cafile,
                       "the authority that signed an mqtts:// broker")
           ->type_name("FILE")
           ->needs(url),
       &broker.cafile});
  invocation.fileOptions.push_back(
      {serve
           .add_option("--credentials", broker.credentialsPath,
                       "the broker's login: 'username' and 'password' lines, "
                       "or NAME:SECRET")
           ->type_name("FILE")
           ->needs(url),
       &broker.credentialsPath});
}

void DefineServe(CLI::App& serve, Invocation& invocation) {
  CommandLine& line = invocation.line;
  serve
      .add_option("--listen", line.listen,
                  "the address and port to serve on; 0.0.0.0:PORT for every "
                  "network of this computer")
      ->type_name("ADDR:PORT")
      ->capture_default_str();
  CLI::Option* interval =
      serve
          .add_option("--interval", line.serveInterval, "time between samples")
          ->capture_default_str();
  CLI::Option* records =
      serve
          .add_option("--records", line.records,
                      "the folder the page's records are written to")
          ->type_name("DIR")
          ->capture_default_str();
  invocation.fileOptions.push_back({records, &line.records});
  CLI::Option* stable =
      serve
          .add_option("--stable", line.serveStable,
                      "when a point's pH, or a buffer's mV and temperature, "
                      "are stable: DELTA/WINDOW (default: each channel's own "
                      "criterion)")
          ->expected(0, 1);
  CLI::Option* timeout =
      serve
          .add_option("--timeout", line.waitTimeout,
                      "give up a point or a buffer not stable after this")
          ->capture_default_str();
  DefineBrokerOptions(serve, invocation, {interval, records, stable, timeout});
}

int RunServeCommand(Invocation& invocation) {
#ifdef PHM210_LAB_SERVE
  if (!invocation.line.broker.url.empty()) {
    return RunOverview(OverviewRequestOf(invocation.line));
  }
  const ServeRequest request = ServeRequestOf(invocation.line);
  HeldSession held(invocation.line.port);
  return RunServe(request, held.session);
#else
  // The options are still checked, so that a script learns of a slip first.
  if (!invocation.line.broker.url.empty()) {
    OverviewRequestOf(invocation.line);
  } else {
    ServeRequestOf(invocation.line);
  }
  Message("serve: this build has no live view: " PHM210_LAB_SERVE_MISSING);
  return kExitUsage;
#endif
}

#ifdef PHM210_LAB_DOCTOR
void DefineDoctor(CLI::App& doctor, Invocation& invocation) {
  doctor.add_flag("--report", invocation.line.report,
                  "add a block to paste into a bug report");
}

int RunDoctorCommand(Invocation& invocation) {
  return RunDoctor({invocation.line.port, invocation.line.report});
}
#endif

#ifdef PHM210_LAB_PORTS
void DefinePorts(CLI::App& ports, Invocation& invocation) {
  ports.add_option("--format", invocation.line.portsFormat)
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
}

int RunPortsCommand(Invocation& invocation) {
  return RunPorts({invocation.line.portsFormat == "json"}, ListSerialPorts);
}
#endif

void DefineHelp(CLI::App& help, Invocation& invocation) {
  help.add_option("command", invocation.line.helpTopic,
                  "the command to show (default: all)");
}

// help COMMAND shows that command alone, as COMMAND --help does; a topic
// that is no command is said with the commands this build has.
int RunHelpCommand(Invocation& invocation) {
  const std::string& topic = invocation.line.helpTopic;
  if (topic.empty()) return PrintForUser(invocation.app->help(), "the help");
  for (const CLI::App* command : invocation.app->get_subcommands({})) {
    if (command->get_name() == topic) {
      return PrintForUser(command->help("phm210-lab"), "the help");
    }
  }
  throw NoCommand{"no command " + Echoed(topic) +
                  "; the commands are: " + CommandList(*invocation.app)};
}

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

const LabCommand kCommands[] = {
    {"read", "read the meter once",
     "  read  [--channel ph|mv|temp|all] [--stable [DELTA/WINDOW]] "
     "[--timeout DURATION]\n"
     "        [--format text|csv|json]\n",
     true, true, DefineRead, RunReadCommand},
    {"log", "log samples on a schedule",
     "  log   [--interval DURATION] [--count N | --duration DURATION] "
     "[--channels LIST]\n"
     "        [--format csv|ndjson|influx] [--output FILE [--append]] "
     "[--note TEXT]\n"
     "        [--stable [DELTA/WINDOW]] [--publish "
     "mqtt[s]://HOST[:PORT]/PREFIX\n"
     "        [--spool FILE] [--spool-limit N] [--credentials FILE] [--cafile "
     "FILE]\n"
     "        [--ha-discovery]]\n",
     true, true, DefineLog, RunLogCommand},
    {"titrate", "record a titration: a point per addition, stable pH",
     "  titrate   [--step VOLUME] [--stable [DELTA/WINDOW]] "
     "[--timeout DURATION]\n"
     "            [--output FILE.csv] [--plot FILE] [--format text|json]\n"
     "            [--titrant MOLAR --sample ML] [--threshold PH_PER_ML]\n",
     true, true, DefineTitrate, RunTitrateCommand},
    {"electrode", "check the electrode's slope and offset in buffers",
     "  electrode --buffers LIST|custom:LIST|auto [--buffer-set "
     "nist|technical]\n"
     "            [--stable [DELTA/WINDOW]] [--timeout DURATION]\n"
     "            [--log FILE.csv] [--format text|json]\n",
     true, true, DefineElectrode, RunElectrodeCommand},
    // A plot reads a file: no port is needed.
    {"plot", "draw a titration or log CSV with gnuplot",
     "  plot      FILE.csv [--output FILE.svg|.png|.pdf]\n", false, false, DefinePlot,
     RunPlotCommand},
    {"analyse", "analyse a recorded titration again, without measuring",
     "  analyse   FILE.csv [--titrant MOLAR --sample ML] [--threshold "
     "PH_PER_ML]\n"
     "            [--format text|json]\n",
     false, false, DefineAnalyse, RunAnalyseCommand},
    {"report", "the one-page PDF report of a recorded titration",
     "  report    FILE.csv --output FILE.pdf [--titrant MOLAR --sample ML]\n"
     "            [--threshold PH_PER_ML] [--title TEXT]\n",
     false, false, DefineReport, RunReportCommand},
    {"serve", "show the readings live in a browser, and titrate from it",
     "  serve     [--listen ADDR:PORT] [--interval DURATION] [--records DIR]\n"
     "            [--stable [DELTA/WINDOW]] [--timeout DURATION]\n"
     "  serve     --broker mqtt[s]://HOST[:PORT]/PATTERN [--listen ADDR:PORT]\n"
     "            [--credentials FILE] [--cafile FILE]\n",
     true, true, DefineServe, RunServeCommand},
#ifdef PHM210_LAB_DOCTOR
    {"doctor", "check the port and the meter step by step, with remedies",
     "  doctor    [--report]\n", true, false, DefineDoctor, RunDoctorCommand},
#endif
#ifdef PHM210_LAB_PORTS
    {"ports", "list the serial ports, their names, access and holders",
     "  ports     [--format text|json]\n", false, false, DefinePorts, RunPortsCommand},
#endif
    {"help", "show the help of a command", "  help COMMAND\n", false, false, DefineHelp, RunHelpCommand},
};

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

// A command line that reached no command: CLI11 says only that one is
// required; this names what stood in its place and the commands there are.
// None when a command was read (its own options went wrong).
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

// phm210-lab --describe: every command and its options, one a line, read
// from the definitions themselves so that nothing that names them can lag
// behind. A command that opens the port takes --port after its name too.
std::string Described(const CLI::App& app,
                      const std::vector<const CLI::App*>& defined) {
  std::string text;
  const CLI::Option* port = app.get_option("--port");
  for (const CLI::Option* option : app.get_options()) {
    text += DescribedOption("phm210-lab", *option);
  }
  for (std::size_t i = 0; i < defined.size(); ++i) {
    const std::string name = defined[i]->get_name();
    for (const CLI::Option* option : defined[i]->get_options()) {
      text += DescribedOption(name, *option);
    }
    if (kCommands[i].opensPort) text += DescribedOption(name, *port);
  }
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

  Invocation invocation;
  CLI::App app{
      "Reads and logs the PHM210 pH meter over time, holding its port for the "
      "whole session. See phm210-lab(1).",
      "phm210-lab"};
  invocation.app = &app;
  app.set_version_flag("--version", kVersionText);
  app.require_subcommand(1);
  app.fallthrough();
  app.add_option("--port", invocation.line.port, LAB_PORT_HELP);
  std::vector<const CLI::App*> defined;
  std::string footer = "Commands:\n";
  for (const LabCommand& command : kCommands) {
    CLI::App* subcommand = app.add_subcommand(command.name, command.summary);
    command.define(*subcommand, invocation);
    // A command's help shows its own synopsis, not the list of all.
    subcommand->footer(std::string("Synopsis:\n") + command.usage);
    defined.push_back(subcommand);
    footer += command.usage;
  }
  app.footer(footer +
             "\nDURATION: 250ms, 2s, 1.5m, 1h or plain seconds. LIST: "
             "ph,mv,temp.\nNumbers are written with '.' whatever the "
             "locale.\n" +
             kExitStatusHelp);
  if (argc == 2 && std::string_view(argv[1]) == "--describe") {
    return PrintForUser(Described(app, defined), "the description");
  }

  try {
    app.parse(argc, argv);
    CheckFileNames(invocation.fileOptions);
    for (std::size_t i = 0; i < defined.size(); ++i) {
      if (!defined[i]->parsed()) continue;
      // The overview reads a broker: no port of this computer is held.
      if (kCommands[i].opensPort && invocation.line.broker.url.empty()) {
        ResolvePortSelector(invocation.line.port);
        CheckPort(invocation.line.port);
      }
      if (kCommands[i].endsCleanlyAtAStop) CatchStopSignals();
      return kCommands[i].run(invocation);
    }
    // CLI11 requires one command: parsing ends with its error otherwise.
    throw UsageError{"a command is needed"};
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
