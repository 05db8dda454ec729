// serve: the live view a class watches, a web page with the readings as they
// come, and a titration or an electrode check run from it by whoever holds
// the run's access token.

#include "lab/serve/serve_command.h"

#include <fmt/format.h>
#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "lab/acquisition/log_format.h"
#include "lab/common/exit_status.h"
#include "lab/common/live_status.h"
#include "lab/serve/access_rules.h"
#include "lab/serve/connection_threads.h"
#include "lab/serve/event_hub.h"
#include "lab/serve/http_routes.h"
#include "lab/serve/live_server.h"
#include "lab/serve/serve_session.h"
#include "lab/serve/serve_state.h"
#include "platform/stop_signals.h"

namespace {

// Events a viewer may fall behind by before it is dropped: minutes of
// readings at the usual pace, far more than a browser that keeps up lags.
constexpr std::size_t kViewerQueueLength = 256;

// Connections served at once; far beyond a class with a browser or two each.
constexpr std::size_t kMostConnections = 1024;

// What one connection may take: far more than a browser's requests send,
// and far less than would let a few hostile ones fill the memory or hold
// threads for long.
constexpr ConnectionLimits kConnectionLimits{
    16 * 1024 + kMostControlBytes, std::chrono::seconds(10),
    std::chrono::seconds(5), std::chrono::seconds(5), 100};

std::string OpenLine(const ServeAccess& access) {
  const std::string host = access.listen.host == "0.0.0.0"
                               ? std::string("<this computer's address>")
                               : access.listen.host;
  return fmt::format(
      "Open http://{}:{}/?token={} in a browser; Ctrl-C stops.\n", host,
      access.listen.port, access.token);
}

}  // namespace

int RunServe(const ServeRequest& request, LabSession& session) {
  std::error_code error;
  if (!std::filesystem::is_directory(request.recordsFolder, error)) {
    Message(fmt::format("serve: --records: {} is no folder",
                        request.recordsFolder));
    return kExitUsage;
  }
  EventHub hub(kViewerQueueLength);
  ServeSettings settings;
  settings.port = request.port;
  settings.interval = request.interval;
  settings.recordsFolder = request.recordsFolder;
  settings.startTime = LocalTimestamp(std::chrono::system_clock::now());
  settings.criterion = request.criterion;
  settings.waitTimeout = request.timeout;
  ServeState state(settings, hub);
  ServeAccess access{NewAccessToken(),
                     {request.listenHost, request.listenPort}};

  LiveServer server(kConnectionLimits);
  server.new_task_queue = [] {
    return new ConnectionThreads(kMostConnections);
  };
  server.set_payload_max_length(kMostControlBytes);
  AddServeRoutes(server, state, hub, access);
  errno = 0;
  bool bound = false;
  if (request.listenPort == 0) {
    const int port = server.BindAnyPort(request.listenHost);
    bound = port > 0;
    if (bound) access.listen.port = static_cast<std::uint16_t>(port);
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
  if (!session.meter.Start()) {
    Message(fmt::format("no reading: the port {} {}", request.port,
                        session.meter.PortProblem()));
    session.meter.End();
    return kExitNoReading;
  }
  std::atomic<bool> listened{false};
  std::thread listening([&server, &listened] {
    server.listen_after_bind();
    listened = true;
  });
  // A stop asked for before the server runs would not end it: the session
  // starts once it runs.
  while (!server.is_running() && !listened) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::string line = OpenLine(access);
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
  RunServeSession(state, session);

  // The connections end first, so that no request changes the state after
  // its record is closed.
  hub.Close();
  server.Stop();
  listening.join();
  state.Close();
  session.meter.End();
  ClearStatusLine();
  return kExitDone;
}
