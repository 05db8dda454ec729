#include "lab/serve/live_server.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "lab/common/live_status.h"
#include "lab/serve/refusal.h"
#include "lab/serve/security_headers.h"
#include "platform/connection_socket.h"

// The connection loop below stands in for the library's own, whose name,
// signature and callees change between versions (see live_server.h).
static_assert(std::string_view(CPPHTTPLIB_VERSION).substr(0, 5) == "0.11.",
              "LiveServer replaces cpp-httplib's private connection loop as "
              "it is in 0.11 (written against 0.11.4); this cpp-httplib is "
              "another version: check process_and_close_socket and "
              "process_request in its httplib.h, then change this check "
              "and the one in src/lab/CMakeLists.txt");

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a wait looks whether the run stops.
constexpr milliseconds kStopCheckPace{100};

// Addresses whose refusals are said, each once; past these, no more are.
constexpr std::size_t kMostAddressesSaid = 256;

// Connections that may wait to be accepted.
constexpr int kListenQueueLength = 1024;

// One connection as the library reads and writes it.
class BoundedStream final : public httplib::Stream {
 public:
  BoundedStream(int socket, const ConnectionLimits& limits,
                const std::atomic<bool>& stopping)
      : socket_(socket), limits_(limits), stopping_(stopping) {}

  // Whether a request begins within the idle time.
  bool AwaitRequest() {
    if (at_ < end_) return true;
    return Await(WaitToReceive, Clock::now() + limits_.idleTime);
  }

  // A new request: its byte and time budgets start again.
  void StartRequest() {
    left_ = limits_.mostRequestBytes;
    requestDue_ = Clock::now() + limits_.requestTime;
  }

  bool is_readable() const override {
    return at_ < end_ || Await(WaitToReceive, requestDue_);
  }

  bool is_writable() const override {
    return !stopping_ &&
           WaitToSend(socket_, milliseconds(0)) != SocketWait::Failed;
  }

  ssize_t read(char* ptr, size_t size) override {
    if (left_ == 0) return -1;
    if (at_ == end_ && !Fill()) return -1;
    const std::size_t given = std::min({size, end_ - at_, left_});
    std::memcpy(ptr, buffer_ + at_, given);
    at_ += given;
    left_ -= given;
    return static_cast<ssize_t>(given);
  }

  ssize_t write(const char* ptr, size_t size) override {
    std::size_t sent = 0;
    while (sent < size) {
      if (!Await(WaitToSend, Clock::now() + limits_.sendTime)) return -1;
      const long now = SendSome(socket_, ptr + sent, size - sent);
      if (now < 0) return -1;
      sent += static_cast<std::size_t>(now);
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    PeerAddress(socket_, ip, port);
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    OwnAddress(socket_, ip, port);
  }

  socket_t socket() const override { return socket_; }

 private:
  // Waits in steps until the socket is ready, `due` passes, the socket
  // fails or the run stops.
  bool Await(SocketWait (*wait)(int, milliseconds),
             Clock::time_point due) const {
    for (;;) {
      if (stopping_) return false;
      const auto left =
          std::chrono::duration_cast<milliseconds>(due - Clock::now());
      if (left <= milliseconds(0)) return false;
      switch (wait(socket_, std::min(left, kStopCheckPace))) {
        case SocketWait::Ready:
          return true;
        case SocketWait::Failed:
          return false;
        case SocketWait::TimedOut:
          break;
      }
    }
  }

  bool Fill() {
    if (!Await(WaitToReceive, requestDue_)) return false;
    const long got = ReceiveSome(socket_, buffer_, sizeof buffer_);
    if (got <= 0) return false;
    at_ = 0;
    end_ = static_cast<std::size_t>(got);
    return true;
  }

  int socket_;
  const ConnectionLimits& limits_;
  const std::atomic<bool>& stopping_;
  char buffer_[4096];
  std::size_t at_ = 0, end_ = 0;
  std::size_t left_ = 0;
  Clock::time_point requestDue_;
};

}  // namespace

LiveServer::LiveServer(const ConnectionLimits& limits)
    : limits_(limits), threads_(limits_.caps) {
  new_task_queue = [this] { return new AcceptingQueue(threads_); };
  // The library's own options would let a second run listen on the same
  // port beside this one.
  // The library calls this for each address it tries, the last time for
  // the one it binds: that socket is the one listening.
  set_socket_options([this](socket_t socket) {
    ListenAlone(socket);
    listening_ = socket;
  });
}

bool LiveServer::Bind(const std::string& host, int port) {
  return bind_to_port(host, port) &&
         LengthenListenQueue(listening_, kListenQueueLength);
}

int LiveServer::BindAnyPort(const std::string& host) {
  const int port = bind_to_any_port(host);
  if (port <= 0 || !LengthenListenQueue(listening_, kListenQueueLength)) {
    return 0;
  }
  return port;
}

void LiveServer::Stop() {
  stopping_ = true;
  stop();
}

bool LiveServer::process_and_close_socket(socket_t socket) {
  std::string address;
  int port = 0;
  PeerAddress(socket, address, port);
  const ConnectionThreads::Admission admission = threads_.Start(
      address, [this, socket] { Serve(socket); },
      [socket] { CloseConnection(socket); });
  if (admission == ConnectionThreads::Admission::Admitted) return true;
  Refuse(socket, admission, address);
  return false;
}

void LiveServer::Refuse(socket_t socket, ConnectionThreads::Admission why,
                        const std::string& address) {
  const bool full = why == ConnectionThreads::Admission::ServerFull;
  JsonFields values;
  AddInteger(values, "most",
             full ? limits_.caps.total : limits_.caps.perAddress);
  const std::string body =
      full ? RefusalJson("server-full",
                         fmt::format("the server has {} connections open, "
                                     "its most; try again later",
                                     limits_.caps.total),
                         values)
           : RefusalJson("too-many-connections",
                         fmt::format("this address has {} connections "
                                     "open, the most one may hold; close some",
                                     limits_.caps.perAddress),
                         values);
  std::string answer = fmt::format(
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: "
      "application/json\r\nContent-Length: {}\r\nRetry-After: "
      "5\r\nConnection: close\r\n",
      body.size());
  for (const auto& [name, value] : kSecurityHeaders) {
    answer += fmt::format("{}: {}\r\n", name, value);
  }
  answer += "\r\n" + body;
  // A fresh connection's send buffer takes this whole; the accepting
  // thread never waits for a peer that does not read.
  if (WaitToSend(socket, milliseconds(0)) == SocketWait::Ready) {
    SendSome(socket, answer.data(), answer.size());
  }
  CloseConnection(socket);

  std::string said;
  {
    std::lock_guard lock(said_);
    if (full && !saidFull_) {
      saidFull_ = true;
      said = fmt::format(
          "serve: {} connections are open, the most at once: further ones "
          "are refused (503) until some end",
          limits_.caps.total);
    } else if (!full && saidAddresses_.size() < kMostAddressesSaid &&
               saidAddresses_.insert(address).second) {
      said = fmt::format(
          "serve: {} holds {} connections, the most from one address: its "
          "further ones are refused (503) until some end",
          address, limits_.caps.perAddress);
    }
  }
  if (!said.empty()) Message(said);
}

bool LiveServer::Serve(socket_t socket) {
  BoundedStream stream(socket, limits_, stopping_);
  bool served = true;
  for (std::size_t left = limits_.mostRequestsPerConnection;
       left > 0 && !stopping_ && stream.AwaitRequest(); --left) {
    stream.StartRequest();
    bool closed = false;
    served = process_request(stream, left == 1, closed, nullptr);
    if (!served || closed) break;
  }
  return served;
}
