#include "lab/cli/serve_line.h"

#include "lab/common/exit_status.h"
#include "lab/common/listen_address.h"
#include "lab/common/live_status.h"
#include "lab/publish/broker_access.h"
#include "lab/serve/overview_command.h"
#include "lab/serve/serve_command.h"

namespace {

struct ServeOptions {
  std::string listen = "127.0.0.1:8210";
  std::string interval = "1s";
  std::string records = ".";
  std::vector<std::string> stable;
  std::string timeout = "5m";
  BrokerOptions broker;  // --broker: the overview of many meters
} options;

ServeRequest ServeRequestOf(const std::string& port) {
  ServeRequest request;
  request.port = port;
  const std::optional<ListenAddress> listen = ReadListenAddress(options.listen);
  if (!listen) {
    throw UsageError{"--listen: " + Echoed(options.listen) +
                     " is no ADDR:PORT (an IPv4 address and a port from 0, any "
                     "free one, to 65535, e.g. 127.0.0.1:8210 or "
                     "0.0.0.0:8210)"};
  }
  request.listenHost = listen->host;
  request.listenPort = listen->port;
  request.interval = DurationArgument("--interval", options.interval);
  // A sample takes three queries: no pace is faster than the line.
  if (request.interval <= Duration::zero()) {
    throw UsageError{"--interval: " + Echoed(options.interval) +
                     " is no interval for a live view (write one above 0, "
                     "e.g. 1s or 100ms)"};
  }
  request.recordsFolder = options.records;
  request.criterion = CriterionArgument(options.stable);
  request.timeout = DurationArgument("--timeout", options.timeout);
  return request;
}

OverviewRequest OverviewRequestOf(const std::string& port) {
  OverviewRequest request;
  const ServeRequest served = ServeRequestOf(port);
  request.listenHost = served.listenHost;
  request.listenPort = served.listenPort;
  if (const std::string problem =
          ReadBrokerAccess(options.broker, BrokerRole::Subscriber, "--broker",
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
  BrokerOptions& broker = options.broker;
  CLI::Option* url =
      serve
          .add_option("--broker", broker.url,
                      "show every meter publishing to an MQTT broker under a "
                      "pattern instead of one meter: "
                      "mqtt[s]://HOST[:PORT]/PATTERN, e.g. lab/+")
          ->type_name("URL");
  for (CLI::Option* option : meterOptions) url->excludes(option);
  invocation.overviewBroker = &broker.url;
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
  serve
      .add_option("--listen", options.listen,
                  "the address and port to serve on; 0.0.0.0:PORT for every "
                  "network of this computer")
      ->type_name("ADDR:PORT")
      ->capture_default_str();
  CLI::Option* interval =
      serve.add_option("--interval", options.interval, "time between samples")
          ->capture_default_str();
  CLI::Option* records =
      serve
          .add_option("--records", options.records,
                      "the folder the page's records are written to")
          ->type_name("DIR")
          ->capture_default_str();
  invocation.fileOptions.push_back({records, &options.records});
  const WaitOptions wait = DefineWaitOptions(
      serve, options.stable,
      "when a point's pH, or a buffer's mV and temperature, are stable: "
      "DELTA/WINDOW (default: each channel's own criterion)",
      options.timeout, "give up a point or a buffer not stable after this");
  DefineBrokerOptions(serve, invocation,
                      {interval, records, wait.stable, wait.timeout});
}

int RunServeCommand(Invocation& invocation) {
#ifdef PHM210_LAB_SERVE
  if (!options.broker.url.empty()) {
    return RunOverview(OverviewRequestOf(invocation.port));
  }
  const ServeRequest request = ServeRequestOf(invocation.port);
  HeldSession held(invocation.port);
  return RunServe(request, held.session);
#else
  // The options are still checked, so that a script learns of a slip first.
  if (!options.broker.url.empty()) {
    OverviewRequestOf(invocation.port);
  } else {
    ServeRequestOf(invocation.port);
  }
  Message("serve: this build has no live view: " PHM210_LAB_SERVE_MISSING);
  return kExitUsage;
#endif
}

}  // namespace

const LabCommand kServeCommand = {
    .name = "serve",
    .summary = "show the readings live in a browser, and titrate from it",
    .usage =
        "  serve     [--listen ADDR:PORT] [--interval DURATION] [--records "
        "DIR]\n"
        "            [--stable [DELTA/WINDOW]] [--timeout DURATION]\n"
        "  serve     --broker mqtt[s]://HOST[:PORT]/PATTERN [--listen "
        "ADDR:PORT]\n"
        "            [--credentials FILE] [--cafile FILE]\n",
    .opensPort = true,
    .endsCleanlyAtAStop = true,
    .define = DefineServe,
    .run = RunServeCommand,
};
