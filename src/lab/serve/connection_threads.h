#pragma once
// How the server runs its connections: each on a thread of its own, up to a
// generous bound at once, so that idle or slow connections (a class's
// browsers, a stalled viewer, a slowloris) never keep a new viewer waiting
// in a queue behind them; past the bound, connections wait for a thread.

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

class ConnectionThreads final : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::size_t mostAtOnce) : most_(mostAtOnce) {}
  ~ConnectionThreads() override;

  void enqueue(std::function<void()> connection) override;
  // Waits until every connection has ended.
  void shutdown() override;

 private:
  void Run(std::function<void()> connection);

  std::mutex mutex_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> waiting_;
  std::size_t running_ = 0;
  std::size_t most_;
};
