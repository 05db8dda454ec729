// serve --broker: the classroom overview, a web page with a tile for every
// meter whose session publishes under a pattern of prefixes, fed by the
// broker rather than by a port.

#include "lab/serve/overview_command.h"

#include <fmt/format.h>
#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "lab/common/exit_status.h"
#include "lab/common/live_status.h"
#include "lab/serve/connection_threads.h"
#include "lab/serve/event_hub.h"
#include "lab/serve/live_server.h"
#include "lab/serve/meter_board.h"
#include "lab/serve/overview_routes.h"
#include "platform/stop_signals.h"

namespace {

// As for the live view: minutes of readings of a room of meters, far more
// than a browser that keeps up lags.
constexpr std::size_t kViewerQueueLength = 4096;
constexpr std::size_t kMostConnections = 1024;
// A view-only server takes no bodies: a request is its line and headers.
constexpr ConnectionLimits kConnectionLimits{
    16 * 1024, std::chrono::seconds(10), std::chrono::seconds(5),
    std::chrono::seconds(5), 100};
constexpr auto kStopCheckPace = std::chrono::milliseconds(20);
// How often a broker that refused the first connection is tried again.
constexpr auto kRetryPace = std::chrono::seconds(1);

std::string OpenLine(const ListenAddress& listen) {
  const std::string host = listen.host == "0.0.0.0"
                               ? std::string("<this computer's address>")
                               : listen.host;
  return fmt::format("Open http://{}:{}/ in a browser; Ctrl-C stops.\n", host,
                     listen.port);
}

}  // namespace

int RunOverview(const OverviewRequest& request) {
  const PublishTarget& target = request.subscription.target;
  EventHub hub(kViewerQueueLength);
  MeterBoard board(target.prefix);
  ListenAddress listen{request.listenHost, request.listenPort};

  LiveServer server(kConnectionLimits);
  server.new_task_queue = [] {
    return new ConnectionThreads(kMostConnections);
  };
  server.set_payload_max_length(0);
  AddOverviewRoutes(server, board, hub, listen);
  errno = 0;
  bool bound = false;
  if (request.listenPort == 0) {
    const int port = server.BindAnyPort(request.listenHost);
    bound = port > 0;
    if (bound) listen.port = static_cast<std::uint16_t>(port);
  } else {
    bound = server.Bind(request.listenHost, request.listenPort);
  }
  if (!bound) {
    const int why = errno;
    Message(fmt::format("serve: cannot listen on {}:{}: {}", request.listenHost,
                        request.listenPort,
                        why == EADDRINUSE ? "the port is in use (another "
                                            "serve, or another program)"
                        : why != 0        ? std::strerror(why)
                                          : "refused"));
    return kExitNoReading;
  }

  const std::string broker =
      fmt::format("the broker {}:{}", target.host, target.port);
  StartedSubscription started = StartSubscription(
      request.subscription,
      [&board, &hub](std::string_view topic, std::string_view payload) {
        const MeterBoard::Outcome outcome =
            board.Received(topic, payload, MeterBoard::Clock::now());
        if (!outcome.warning.empty()) Message(outcome.warning);
        for (const MeterBoard::Event& event : outcome.events) {
          hub.Publish(event.name, event.json);
        }
      },
      StopSignalled);
  switch (started.outcome) {
    case BrokerStart::Connected:
      break;
    case BrokerStart::Refused:
      Message(fmt::format("{} {}", broker, started.problem));
      return kExitNoReading;
    case BrokerStart::Unreachable:
      // The broker may be started after the overview: it is tried again
      // and again meanwhile.
      Message(fmt::format("{} {}; the overview waits for it", broker,
                          started.problem));
      break;
  }

  // A stop while the broker was awaited ends the run before it serves.
  if (StopSignalled()) return kExitDone;

  std::atomic<bool> listened{false};
  std::thread listening([&server, &listened] {
    server.listen_after_bind();
    listened = true;
  });
  while (!server.is_running() && !listened) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::string line = OpenLine(listen);
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
  for (auto nextTry = std::chrono::steady_clock::now(); !StopSignalled();
       std::this_thread::sleep_for(kStopCheckPace)) {
    if (started.subscription && std::chrono::steady_clock::now() >= nextTry) {
      started.subscription->KeepTrying();
      nextTry = std::chrono::steady_clock::now() + kRetryPace;
    }
  }

  hub.Close();
  server.Stop();
  listening.join();
  // The broker's thread ends before the board and the hub it feeds.
  started.subscription.reset();
  return kExitDone;
}
