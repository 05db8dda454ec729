#include "lab/serve/overview_routes.h"

#include <httplib.h>

#include <memory>

#include "lab/serve/http_routes.h"
#include "lab/serve/page_files.h"

namespace {

using Server = httplib::Server;
using Request = httplib::Request;
using Response = httplib::Response;

constexpr const char* kJson = "application/json";

void Refuse(Response& response, int status, std::string_view why) {
  nlohmann::json object = {{"error", why}};
  response.status = status;
  response.set_content(PageJson(object), kJson);
}

void SendEvents(MeterBoard& board, EventHub& hub, Response& response) {
  std::shared_ptr<EventQueue> queue =
      hub.Subscribe(board.OpeningEvents(MeterBoard::Clock::now()));
  response.set_header("Cache-Control", "no-store");
  response.set_chunked_content_provider(
      "text/event-stream",
      [queue](std::size_t, httplib::DataSink& sink) {
        std::string event;
        switch (
            queue->Pop(std::chrono::seconds(kKeepAliveCommentSeconds), event)) {
          case EventQueue::Next::Event:
            return sink.write(event.data(), event.size());
          case EventQueue::Next::Idle: {
            constexpr std::string_view kComment = ": keep-alive\n\n";
            return sink.write(kComment.data(), kComment.size());
          }
          case EventQueue::Next::Ended:
            break;
        }
        sink.done();
        return true;
      },
      [queue](bool) { queue->Close(); });
}

}  // namespace

void AddOverviewRoutes(Server& server, MeterBoard& board, EventHub& hub,
                       const ListenAddress& listen) {
  server.set_pre_routing_handler(
      [&listen](const Request& request, Response& response) {
        if (!HostAllowed(request.get_header_value("Host"), listen)) {
          Refuse(response, 403,
                 "this server answers to its address, localhost or an IP "
                 "address only");
          return Server::HandlerResponse::Handled;
        }
        if (request.method != "GET" && request.method != "HEAD") {
          Refuse(response, 405, "the overview is view-only");
          return Server::HandlerResponse::Handled;
        }
        return Server::HandlerResponse::Unhandled;
      });
  server.set_error_handler([](const Request&, Response& response) {
    if (!response.body.empty()) return;
    Refuse(response, response.status,
           response.status == 404 ? "no such path" : "the request is refused");
  });
  server.Get("/api/meters", [&board](const Request&, Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_content(board.MetersJson(MeterBoard::Clock::now()), kJson);
  });
  server.Get("/api/events", [&board, &hub](const Request&, Response& response) {
    SendEvents(board, hub, response);
  });
  server.Get("/([a-z.]*)", [](const Request& request, Response& response) {
    // The single meter's page is no use here: no meter is held.
    const std::string path =
        request.path == "/" ? "/overview.html" : request.path;
    const PageFile* file = path == "/index.html" || path == "/app.js"
                               ? nullptr
                               : FindPageFile(path);
    if (file == nullptr) {
      Refuse(response, 404, "no such path");
      return;
    }
    response.set_content(file->bytes.data(), file->bytes.size(),
                         std::string(file->contentType).c_str());
  });
}
