#include "lab/serve/overview_routes.h"

#include <httplib.h>

namespace {

using Request = httplib::Request;
using Response = httplib::Response;

}  // namespace

void AddOverviewRoutes(ServerSetUp& site, MeterBoard& board) {
  site.SetRequestRule([](const Request& request, Response& response) {
    if (request.method != "GET" && request.method != "HEAD") {
      Refuse(response, 405, "view-only", "the overview is view-only");
      return true;
    }
    return false;
  });
  site.Routes().Get(
      "/api/meters", [&board](const Request&, Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_content(board.MetersJson(MeterBoard::Clock::now()),
                             "application/json");
      });
  site.AddEventStream(
      [&board] { return board.OpeningEvents(MeterBoard::Clock::now()); });
  // The single meter's page is no use here: no meter is held.
  site.AddPageFiles("/overview.html", {"/index.html", "/app.js"});
}
