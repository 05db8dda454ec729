#include "lab/cli/read_line.h"

#include "lab/acquisition/read_command.h"
#include "lab/session/channels.h"

namespace {

struct ReadOptions {
  std::string channel = "ph";
  std::vector<std::string> stable;
  std::string timeout = "5m";
  std::string format = "text";
  const CLI::Option* stableOption = nullptr;
} options;

ReadRequest ReadRequestOf(const std::string& port) {
  ReadRequest request;
  request.port = port;
  if (!ReadChannelName(options.channel, true, request.channels)) {
    throw UsageError{"--channel: " + Echoed(options.channel) +
                     " is no channel (ph, mv, temp or all)"};
  }
  request.stable = options.stableOption->count() > 0;
  request.criterion = CriterionArgument(options.stable);
  request.timeout = DurationArgument("--timeout", options.timeout);
  request.format = options.format == "csv"    ? ReadFormat::Csv
                   : options.format == "json" ? ReadFormat::Json
                                              : ReadFormat::Text;
  return request;
}

void DefineRead(CLI::App& read, Invocation&) {
  read.add_option("--channel", options.channel, "ph, mv, temp or all")
      ->capture_default_str();
  options.stableOption =
      DefineWaitOptions(read, options.stable,
                        "wait until stable: DELTA/WINDOW (default: the "
                        "channel's own criterion)",
                        options.timeout,
                        "give up waiting for a stable reading after this")
          .stable;
  DefineFormatOption(read, options.format, {"text", "csv", "json"});
}

}  // namespace

const LabCommand kReadCommand = {
    .name = "read",
    .summary = "read the meter once",
    .usage =
        "  read  [--channel ph|mv|temp|all] [--stable [DELTA/WINDOW]] "
        "[--timeout DURATION]\n"
        "        [--format text|csv|json]\n",
    .opensPort = true,
    .endsCleanlyAtAStop = true,
    .define = DefineRead,
    .run = RunInSession<ReadRequest, ReadRequestOf, RunRead>,
};
