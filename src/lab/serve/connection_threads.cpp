#include "lab/serve/connection_threads.h"

#include <thread>

ConnectionThreads::~ConnectionThreads() { WaitUntilAllEnded(); }

ConnectionThreads::Admission ConnectionThreads::Start(
    const std::string& address, std::function<void()> connection,
    std::function<void()> release) {
  std::lock_guard lock(mutex_);
  if (running_ >= caps_.total) return Admission::ServerFull;
  std::size_t& fromAddress = byAddress_[address];
  if (fromAddress >= caps_.perAddress) {
    if (fromAddress == 0) byAddress_.erase(address);
    return Admission::AddressFull;
  }
  ++fromAddress;
  ++running_;
  std::thread(&ConnectionThreads::Run, this, address, std::move(connection),
              std::move(release))
      .detach();
  return Admission::Admitted;
}

void ConnectionThreads::Run(std::string address,
                            std::function<void()> connection,
                            std::function<void()> release) {
  connection();
  // Let go before the count drops: once it is 0 this object may go.
  connection = nullptr;
  {
    std::lock_guard lock(mutex_);
    const auto found = byAddress_.find(address);
    if (found != byAddress_.end() && --found->second == 0) {
      byAddress_.erase(found);
    }
    --running_;
    // Notified under the lock: the waiter may return, and this object go,
    // only once the lock is left.
    ended_.notify_all();
  }
  // This thread's own: it may run after this object went.
  if (release) release();
}

void ConnectionThreads::WaitUntilAllEnded() {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] { return running_ == 0; });
}
