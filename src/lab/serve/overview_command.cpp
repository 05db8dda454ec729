// serve --broker: the classroom overview, a web page with a tile for every
// meter whose session publishes under a pattern of prefixes, fed by the
// broker rather than by a port.

#include "lab/serve/overview_command.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "lab/common/exit_status.h"
#include "lab/common/live_status.h"
#include "lab/serve/meter_board.h"
#include "lab/serve/overview_routes.h"
#include "lab/serve/server_setup.h"
#include "platform/stop_signals.h"

namespace {

constexpr ServerLimits kServerLimits{
    // A view-only server takes no bodies: a request is its line and
    // headers.
    .connection = {16 * 1024, std::chrono::seconds(10), std::chrono::seconds(5),
                   std::chrono::seconds(5), 100, kConnectionCaps},
    .mostBodyBytes = 0,
    // As for the live view: minutes of readings of a room of meters, far
    // more than a browser that keeps up lags.
    .viewerQueueLength = 4096,
    .mostStreamsPerAddress = kMostStreamsPerAddress,
};
constexpr auto kStopCheckPace = std::chrono::milliseconds(20);
// How often a broker that refused the first connection is tried again.
constexpr auto kRetryPace = std::chrono::seconds(1);

}  // namespace

int RunOverview(const OverviewRequest& request) {
  const PublishTarget& target = request.subscription.target;
  ServerSetUp site(kServerLimits, {request.listenHost, request.listenPort});
  EventHub& hub = site.Hub();
  MeterBoard board(target.prefix);
  board.NameBroker(fmt::format("{}:{}", target.host, target.port));
  AddOverviewRoutes(site, board);
  if (!site.Bind()) return kExitNoReading;

  const std::string broker =
      fmt::format("the broker {}:{}", target.host, target.port);
  const auto firstAttempt = MeterBoard::Clock::now();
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

  const auto publish = [&hub](const MeterBoard::Outcome& outcome) {
    for (const MeterBoard::Event& event : outcome.events) {
      hub.Publish(event.name, event.json);
    }
  };
  bool connected = started.subscription && started.subscription->Connected();
  publish(board.BrokerLink(connected, firstAttempt));

  site.Open("/");
  for (auto nextTry = std::chrono::steady_clock::now(); !StopSignalled();
       std::this_thread::sleep_for(kStopCheckPace)) {
    // The page says when the broker is the reason nothing changes.
    if (started.subscription &&
        started.subscription->Connected() != connected) {
      connected = !connected;
      publish(board.BrokerLink(connected, MeterBoard::Clock::now()));
    }
    // Forgets the silent meters and sends what the readings' pace held
    // back: the board changes with time as well as with messages.
    publish(board.Tick(MeterBoard::Clock::now()));
    if (started.subscription && std::chrono::steady_clock::now() >= nextTry) {
      started.subscription->KeepTrying();
      nextTry = std::chrono::steady_clock::now() + kRetryPace;
    }
  }

  site.Stop();
  // The broker's thread ends before the board and the hub it feeds.
  started.subscription.reset();
  return kExitDone;
}
