#pragma once
// The web server as the live view and the classroom overview both run it:
// bound with a message when it cannot be, answering on a thread of its own
// once it prints where to open the page, and stopped in the one safe order.
// Every request passes the Host rule first (no name that a stranger's DNS
// could point here), then the site's own rule; every refusal and error is a
// JSON {"error": why}. The page's files and the event stream are routes
// that both sites add the same way.

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lab/common/json_fields.h"
#include "lab/common/listen_address.h"
#include "lab/serve/event_hub.h"
#include "lab/serve/live_server.h"

// What a site takes from its viewers.
struct ServerLimits {
  ConnectionLimits connection;
  std::size_t mostBodyBytes = 0;      // 0: a request is its line and headers
  std::size_t viewerQueueLength = 0;  // events a viewer may fall behind by
  std::size_t mostStreamsPerAddress = 0;  // event streams open at once
};

// The connections both servers take: a class of 40 with a browser or two
// each holds far fewer (a browser opens at most 6 to a server), and all of
// them together stay far below the open files a process may have (1024 by
// default), so that no student's script can exhaust them for the others.
inline constexpr ConnectionCaps kConnectionCaps{.total = 256, .perAddress = 32};
// A page holds one event stream; a few tabs or windows of it, a few.
inline constexpr std::size_t kMostStreamsPerAddress = 8;

// The time between two keep-alive comments of an idle event stream.
inline constexpr int kKeepAliveCommentSeconds = 15;

// A site's rule for a request that passed the Host rule: true when it
// refused the request, having answered it.
using RequestRule =
    std::function<bool(const httplib::Request&, httplib::Response&)>;

class ServerSetUp {
 public:
  ServerSetUp(const ServerLimits& limits, ListenAddress listen);
  // Stops, in the order of Stop, a server left listening.
  ~ServerSetUp();
  ServerSetUp(const ServerSetUp&) = delete;
  ServerSetUp& operator=(const ServerSetUp&) = delete;

  httplib::Server& Routes() { return server_; }
  EventHub& Hub() { return hub_; }
  // The address served at; with port 0, the port chosen once bound.
  const ListenAddress& Listen() const { return listen_; }

  void SetRequestRule(RequestRule rule) { rule_ = std::move(rule); }
  // The page's files: `home` at "/", and every other but `withheld`.
  void AddPageFiles(std::string_view home,
                    std::vector<std::string_view> withheld = {});
  // GET /api/events: the hub's events, after `opening` brought the viewer
  // up to date; 429 for an address that holds the most streams already.
  void AddEventStream(std::function<std::vector<std::string>()> opening);

  // Binds to the listen address (any free port for port 0); false, having
  // said why, when it cannot.
  bool Bind();
  // Answers on a thread of its own; returns once it does, having printed
  // "Open http://HOST:PORT<page> in a browser; Ctrl-C stops."
  void Open(std::string_view page);
  // Ends the viewers' streams, then every connection, then the listening:
  // once it returns, no request is being answered.
  void Stop();

 private:
  ListenAddress listen_;
  EventHub hub_;
  LiveServer server_;
  RequestRule rule_;
  std::size_t mostStreamsPerAddress_;
  std::mutex streamsMutex_;
  std::map<std::string, std::size_t> streamsByAddress_;
  std::thread listening_;
  std::atomic<bool> listened_{false};
};

// A request's refusal: the status and {"error": why, "code": code,
// "values": values} (refusal.h).
void Refuse(httplib::Response& response, int status, std::string_view code,
            std::string_view why, const JsonFields& values = {});
