#include "lab/serve/server_setup.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "lab/common/json_fields.h"
#include "lab/common/live_status.h"
#include "lab/serve/access_rules.h"
#include "lab/serve/host_refusal.h"
#include "lab/serve/page_files.h"
#include "lab/serve/refusal.h"
#include "lab/serve/security_headers.h"

namespace {

using Request = httplib::Request;
using Response = httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

// `ended` runs once the stream is over, whichever way it ends.
void SendEvents(const std::shared_ptr<EventQueue>& queue, Response& response,
                std::function<void()> ended) {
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
      [queue, ended = std::move(ended)](bool) {
        queue->Close();
        ended();
      });
}

}  // namespace

void Refuse(Response& response, int status, std::string_view code,
            std::string_view why, const JsonFields& values) {
  response.status = status;
  response.set_content(RefusalJson(code, why, values), "application/json");
}

ServerSetUp::ServerSetUp(const ServerLimits& limits, ListenAddress listen)
    : listen_(std::move(listen)),
      hub_(limits.viewerQueueLength),
      server_(limits.connection),
      mostStreamsPerAddress_(limits.mostStreamsPerAddress) {
  httplib::Headers headers;
  for (const auto& [name, value] : kSecurityHeaders) {
    headers.emplace(std::string(name), std::string(value));
  }
  server_.set_default_headers(std::move(headers));
  server_.set_payload_max_length(limits.mostBodyBytes);
  server_.set_pre_routing_handler(
      [this](const Request& request, Response& response) {
        if (!HostAllowed(request.get_header_value("Host"), listen_)) {
          const HostRefusal refusal =
              HostRefusalFor(request.get_header_value("Accept"),
                             request.get_header_value("Accept-Language"),
                             request.local_addr, request.local_port);
          response.status = 403;
          response.set_content(refusal.body, refusal.contentType.c_str());
          return HandlerResponse::Handled;
        }
        return rule_ && rule_(request, response) ? HandlerResponse::Handled
                                                 : HandlerResponse::Unhandled;
      });
  server_.set_error_handler([](const Request&, Response& response) {
    if (!response.body.empty()) return;
    if (response.status == 404) {
      Refuse(response, 404, "no-such-path", "no such path");
    } else if (response.status == 413) {
      Refuse(response, 413, "body-too-large", "the body is too large");
    } else {
      Refuse(response, response.status, "refused", "the request is refused");
    }
  });
}

ServerSetUp::~ServerSetUp() {
  if (listening_.joinable()) Stop();
}

void ServerSetUp::AddPageFiles(std::string_view home,
                               std::vector<std::string_view> withheld) {
  server_.Get("/([a-z.]*)", [home, withheld](const Request& request,
                                             Response& response) {
    const std::string_view path =
        request.path == "/" ? home : std::string_view(request.path);
    const PageFile* file =
        std::find(withheld.begin(), withheld.end(), path) != withheld.end()
            ? nullptr
            : FindPageFile(path);
    if (file == nullptr) {
      Refuse(response, 404, "no-such-path", "no such path");
      return;
    }
    response.set_content(file->bytes.data(), file->bytes.size(),
                         std::string(file->contentType).c_str());
  });
}

void ServerSetUp::AddEventStream(
    std::function<std::vector<std::string>()> opening) {
  server_.Get("/api/events", [this, opening = std::move(opening)](
                                 const Request& request, Response& response) {
    const std::string address = request.remote_addr;
    {
      std::lock_guard lock(streamsMutex_);
      std::size_t& open = streamsByAddress_[address];
      if (open >= mostStreamsPerAddress_) {
        if (open == 0) streamsByAddress_.erase(address);
        JsonFields values;
        AddInteger(values, "most", mostStreamsPerAddress_);
        Refuse(response, 429, "too-many-streams",
               fmt::format("this address has {} event streams open, the most "
                           "one may hold; close a page",
                           mostStreamsPerAddress_),
               values);
        return;
      }
      ++open;
    }
    SendEvents(hub_.Subscribe(opening()), response, [this, address] {
      std::lock_guard lock(streamsMutex_);
      const auto found = streamsByAddress_.find(address);
      if (found != streamsByAddress_.end() && --found->second == 0) {
        streamsByAddress_.erase(found);
      }
    });
  });
}

bool ServerSetUp::Bind() {
  const ListenAddress asked = listen_;
  errno = 0;
  bool bound = false;
  if (asked.port == 0) {
    const int port = server_.BindAnyPort(asked.host);
    bound = port > 0;
    if (bound) listen_.port = static_cast<std::uint16_t>(port);
  } else {
    bound = server_.Bind(asked.host, asked.port);
  }
  if (bound) return true;
  const int why = errno;
  Message(fmt::format("serve: cannot listen on {}:{}: {}", asked.host,
                      asked.port,
                      why == EADDRINUSE ? "the port is in use (another "
                                          "serve, or another program)"
                      : why != 0        ? std::strerror(why)
                                        : "refused"));
  return false;
}

void ServerSetUp::Open(std::string_view page) {
  listening_ = std::thread([this] {
    server_.listen_after_bind();
    listened_ = true;
  });
  // A stop asked for before the server runs would not end it: the caller
  // goes on once it runs.
  while (!server_.is_running() && !listened_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::string host = listen_.host == "0.0.0.0"
                               ? std::string("<this computer's address>")
                               : listen_.host;
  const std::string line =
      fmt::format("Open http://{}:{}{} in a browser; Ctrl-C stops.\n", host,
                  listen_.port, page);
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

void ServerSetUp::Stop() {
  hub_.Close();
  server_.Stop();
  if (listening_.joinable()) listening_.join();
}
