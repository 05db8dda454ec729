// serve: the live view a class watches, a web page with the readings as they
// come, and a titration or an electrode check run from it by whoever holds
// the run's access token.

#include "lab/serve/serve_command.h"

#include <fmt/format.h>

#include <filesystem>

#include "lab/acquisition/log_format.h"
#include "lab/common/exit_status.h"
#include "lab/common/live_status.h"
#include "lab/serve/access_rules.h"
#include "lab/serve/http_routes.h"
#include "lab/serve/serve_session.h"
#include "lab/serve/serve_state.h"
#include "lab/serve/server_setup.h"

namespace {

constexpr ServerLimits kServerLimits{
    // What one connection may take: far more than a browser's requests
    // send, and far less than would let a few hostile ones fill the memory
    // or hold threads for long.
    .connection = {16 * 1024 + kMostControlBytes, std::chrono::seconds(10),
                   std::chrono::seconds(5), std::chrono::seconds(5), 100,
                   kConnectionCaps},
    .mostBodyBytes = kMostControlBytes,
    // Minutes of readings at the usual pace, far more than a browser that
    // keeps up lags.
    .viewerQueueLength = 256,
    .mostStreamsPerAddress = kMostStreamsPerAddress,
};

}  // namespace

int RunServe(const ServeRequest& request, LabSession& session) {
  std::error_code error;
  if (!std::filesystem::is_directory(request.recordsFolder, error)) {
    Message(fmt::format("serve: --records: {} is no folder",
                        request.recordsFolder));
    return kExitUsage;
  }
  ServerSetUp site(kServerLimits, {request.listenHost, request.listenPort});
  ServeSettings settings;
  settings.port = request.port;
  settings.interval = request.interval;
  settings.recordsFolder = request.recordsFolder;
  settings.startTime = LocalTimestamp(std::chrono::system_clock::now());
  settings.criterion = request.criterion;
  settings.waitTimeout = request.timeout;
  ServeState state(settings, site.Hub());
  const std::string token = NewAccessToken();
  AddServeRoutes(site, state, token);
  if (!site.Bind()) return kExitNoReading;
  if (!session.meter.Start()) {
    Message(fmt::format("no reading: the port {} {}", request.port,
                        session.meter.PortProblem()));
    session.meter.End();
    return kExitNoReading;
  }
  site.Open("/?token=" + token);
  RunServeSession(state, session);

  // The connections end first, so that no request changes the state after
  // its record is closed.
  site.Stop();
  state.Close();
  session.meter.End();
  ClearStatusLine();
  return kExitDone;
}
