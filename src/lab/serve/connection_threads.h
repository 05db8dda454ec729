#pragma once
// How the server runs its connections: each on a thread of its own, so that
// idle or slow connections (a class's browsers, a stalled viewer, a
// slowloris) never keep a new viewer waiting in a queue behind them; but at
// most so many at once, and so many from one address, so that one laptop's
// script can take neither every thread nor every open file of the server.
// A connection past either bound is refused at once and never queued: a
// queue would put the script's connections before everyone else's.

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

struct ConnectionCaps {
  std::size_t total = 0;       // connections at once
  std::size_t perAddress = 0;  // connections at once from one peer address
};

class ConnectionThreads {
 public:
  explicit ConnectionThreads(ConnectionCaps caps) : caps_(caps) {}
  // Waits until every connection has ended.
  ~ConnectionThreads();
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  enum class Admission { Admitted, ServerFull, AddressFull };
  // Runs `connection` on a thread of its own, counted against `address`
  // until it returns, then `release` once its place is free; or, past a
  // cap, neither. Closing the socket in `release` means that a peer that
  // sees its connection closed finds its place free when it comes again.
  Admission Start(const std::string& address, std::function<void()> connection,
                  std::function<void()> release = {});

  void WaitUntilAllEnded();

 private:
  void Run(std::string address, std::function<void()> connection,
           std::function<void()> release);

  ConnectionCaps caps_;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::size_t running_ = 0;
  std::map<std::string, std::size_t> byAddress_;
};

// The library's task queue for a server whose connection step decides
// itself, at once, whether a connection gets a thread: that step runs on
// the accepting thread, and the shutdown waits for the threads it started.
class AcceptingQueue final : public httplib::TaskQueue {
 public:
  explicit AcceptingQueue(ConnectionThreads& threads) : threads_(threads) {}
  void enqueue(std::function<void()> connection) override { connection(); }
  void shutdown() override { threads_.WaitUntilAllEnded(); }

 private:
  ConnectionThreads& threads_;
};
