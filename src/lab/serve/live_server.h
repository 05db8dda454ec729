#pragma once
// The HTTP server of the live view: cpp-httplib's, with each connection
// read through a stream of bounded size and time. A request may send at
// most so many bytes of request line and headers (the library alone would
// take a header line of any length into memory) and must arrive whole
// within a time limit (a slowloris trickling bytes is cut off); and when
// the run stops, every connection ends at once, idle or not.
//
// None of this has a public hook in cpp-httplib: its read timeout bounds
// each read, not a whole request (a byte every few seconds keeps it going
// for ever); nothing bounds the request line and headers together; and its
// stop leaves kept-alive and streaming connections to run out their own
// timeouts. So the server replaces the library's private connection loop
// (`process_and_close_socket`) and calls its protected `process_request`,
// as they are in cpp-httplib 0.11. The build refuses any other version
// (live_server.cpp and src/lab/CMakeLists.txt) rather than compile against
// a loop that may no longer be called.
//
// The same loop first admits the connection (connection_threads.h): past
// the caps it answers 503 at once and closes, saying so on standard error
// once for the whole server and once for an address.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <set>
#include <string>

#include "lab/serve/connection_threads.h"

struct ConnectionLimits {
  // The request line, the headers and the body together.
  std::size_t mostRequestBytes = 0;
  // For a request to arrive whole from its first byte, for the next request
  // of a kept-alive connection to begin, and for the peer to take more.
  std::chrono::milliseconds requestTime{}, idleTime{}, sendTime{};
  std::size_t mostRequestsPerConnection = 0;
  ConnectionCaps caps;
};

class LiveServer final : public httplib::Server {
 public:
  explicit LiveServer(const ConnectionLimits& limits);

  // Binds as the library does, then lets a whole class's connections wait
  // to be accepted.
  bool Bind(const std::string& host, int port);
  // With port 0: any free port, returned (0 when none could be had).
  int BindAnyPort(const std::string& host);

  // Ends every connection and the listening; the run is over.
  void Stop();

 private:
  bool process_and_close_socket(socket_t socket) override;
  // Answers the requests of an admitted connection; its thread closes it
  // once its place is free.
  bool Serve(socket_t socket);
  // Answers 503 with `why`, without waiting for the peer, and closes.
  void Refuse(socket_t socket, ConnectionThreads::Admission why,
              const std::string& address);

  ConnectionLimits limits_;
  std::atomic<bool> stopping_{false};
  // What was said of refusals: once for the server, once for an address
  // (at most kMostAddressesSaid of them: the log stays short whatever
  // comes).
  std::mutex said_;
  bool saidFull_ = false;
  std::set<std::string> saidAddresses_;
  // The listening socket, as the library hands it to the socket options.
  socket_t listening_ = INVALID_SOCKET;
  // Last: it waits for every connection before what they use goes.
  ConnectionThreads threads_;
};
