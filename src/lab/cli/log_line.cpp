#include "lab/cli/log_line.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "lab/acquisition/log_command.h"
#include "lab/common/number_text.h"
#include "lab/publish/reading_publisher.h"
#include "lab/session/channels.h"

namespace {

// Far beyond any session (months at the line's fastest pace): a count above
// it is a slip, or a negative number that would wrap around.
constexpr std::uint64_t kMostSamples = 1'000'000'000;

struct LogOptions {
  std::string interval = "1s";
  std::string count;
  std::string duration;
  std::string channels = "ph";
  std::string format = "csv";
  std::string output;
  bool append = false;
  std::string note;
  std::vector<std::string> stable;
  PublishOptions publish;
  // The options whose presence matters.
  const CLI::Option* countOption = nullptr;
  const CLI::Option* durationOption = nullptr;
  const CLI::Option* stableOption = nullptr;
} options;

// Whether two names lead to one file, also one not there yet ("x.csv" and
// "./x.csv").
bool SameFile(const std::string& first, const std::string& second) {
  std::error_code failed;
  if (std::filesystem::equivalent(first, second, failed)) return true;
  const auto firstPath = std::filesystem::weakly_canonical(first, failed);
  if (failed) return first == second;
  const auto secondPath = std::filesystem::weakly_canonical(second, failed);
  if (failed) return first == second;
  return firstPath == secondPath;
}

LogRequest LogRequestOf(const std::string& port) {
  LogRequest request;
  request.port = port;
  request.interval = DurationArgument("--interval", options.interval);
  if (options.countOption->count() > 0) {
    std::uint64_t count = 0;
    if (!ReadCount(options.count, kMostSamples, count) || count == 0) {
      throw UsageError{fmt::format(
          "--count: {} is no number of samples (write a whole number from 1 "
          "to {})",
          Echoed(options.count), kMostSamples)};
    }
    request.count = count;
  }
  if (options.durationOption->count() > 0) {
    request.duration = DurationArgument("--duration", options.duration);
  }
  if (!ReadChannelList(options.channels, request.channels)) {
    throw UsageError{"--channels: " + Echoed(options.channels) +
                     " is no list of distinct channels (ph, mv, temp, "
                     "separated by commas)"};
  }
  request.format = options.format == "ndjson"   ? LogFormat::Ndjson
                   : options.format == "influx" ? LogFormat::Influx
                                                : LogFormat::Csv;
  request.outputPath = options.output;
  request.append = options.append;
  CheckNoControls("--note", options.note);
  request.note = options.note;
  request.stable = options.stableOption->count() > 0;
  request.criterion = CriterionArgument(options.stable);
  if (!options.publish.url.empty()) {
    PublishRequest publish;
    const std::string problem =
        ReadPublishOptions(options.publish, request.interval, publish);
    if (!problem.empty()) throw UsageError{problem};
    if (!publish.spoolPath.empty() && !request.outputPath.empty() &&
        SameFile(publish.spoolPath, request.outputPath)) {
      throw UsageError{"--spool: " + Echoed(publish.spoolPath) +
                       " is the --output too; the record and the spool "
                       "each need a file of their own"};
    }
    request.publish = std::move(publish);
  }
  return request;
}

// log --publish and the options that only go with it.
void DefinePublishOptions(CLI::App& log, Invocation& invocation) {
  PublishOptions& publish = options.publish;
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
  log.add_option("--drain", publish.drain,
                 "at the end, how long to wait for the broker to take the "
                 "samples that wait")
      ->type_name("DURATION")
      ->capture_default_str()
      ->needs(url);
  log.add_flag("--ha-discovery", publish.haDiscovery,
               "announce the channels to Home Assistant")
      ->needs(url);
}

void DefineLog(CLI::App& log, Invocation& invocation) {
  log.add_option("--interval", options.interval,
                 "time between samples; 0: as fast as the line allows")
      ->capture_default_str();
  // Read as text: CLI11 would wrap a negative count into a huge one.
  CLI::Option* count = log.add_option("--count", options.count,
                                      "end after N samples (1 or more)")
                           ->type_name("N");
  CLI::Option* duration =
      log.add_option("--duration", options.duration, "end after this long");
  count->excludes(duration);
  options.countOption = count;
  options.durationOption = duration;
  log.add_option("--channels", options.channels,
                 "comma-separated channels: ph, mv, temp")
      ->capture_default_str();
  DefineFormatOption(log, options.format, {"csv", "ndjson", "influx"});
  invocation.fileOptions.push_back(
      {log.add_option("--output", options.output,
                      "write rows to FILE instead of standard output"),
       &options.output});
  log.add_flag("--append", options.append, "add to an existing FILE");
  log.add_option("--note", options.note, "a note for the header");
  options.stableOption =
      log.add_option("--stable", options.stable,
                     "add a stable column: DELTA/WINDOW (default: the "
                     "channel's own criterion)")
          ->expected(0, 1);
  DefinePublishOptions(log, invocation);
}

}  // namespace

const LabCommand kLogCommand = {
    .name = "log",
    .summary = "log samples on a schedule",
    .usage =
        "  log   [--interval DURATION] [--count N | --duration DURATION] "
        "[--channels LIST]\n"
        "        [--format csv|ndjson|influx] [--output FILE [--append]] "
        "[--note TEXT]\n"
        "        [--stable [DELTA/WINDOW]] [--publish "
        "mqtt[s]://HOST[:PORT]/PREFIX\n"
        "        [--spool FILE] [--spool-limit N] [--credentials FILE] "
        "[--cafile FILE]\n"
        "        [--drain DURATION] [--ha-discovery]]\n",
    .opensPort = true,
    .endsCleanlyAtAStop = true,
    .define = DefineLog,
    .run = RunInSession<LogRequest, LogRequestOf, RunLog>,
};
