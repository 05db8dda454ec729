#include "lab/serve/connection_threads.h"

#include <thread>

ConnectionThreads::~ConnectionThreads() { shutdown(); }

void ConnectionThreads::enqueue(std::function<void()> connection) {
  std::lock_guard lock(mutex_);
  if (running_ >= most_) {
    waiting_.push_back(std::move(connection));
    return;
  }
  ++running_;
  std::thread(&ConnectionThreads::Run, this, std::move(connection)).detach();
}

void ConnectionThreads::Run(std::function<void()> connection) {
  for (;;) {
    connection();
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
      --running_;
      // Notified under the lock: shutdown may return, and this object go,
      // only once the lock is left.
      ended_.notify_all();
      return;
    }
    connection = std::move(waiting_.front());
    waiting_.pop_front();
  }
}

void ConnectionThreads::shutdown() {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] { return running_ == 0; });
}
