#pragma once
// The events of a live session, handed to every viewer's stream. The session
// publishes without ever waiting for a viewer: each viewer has a queue of
// bounded length, and a viewer that falls that far behind is dropped (its
// stream ends) rather than holding memory or the session back.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// One Server-Sent Event, as it goes on the stream: "event: NAME\ndata:
// JSON\n\n".
std::string EventText(std::string_view name, std::string_view json);

class EventQueue {
 public:
  explicit EventQueue(std::size_t capacity) : capacity_(capacity) {}

  // Adds an event; false, dropping the viewer, when its queue is full.
  bool Push(const std::shared_ptr<const std::string>& event);

  enum class Next { Event, Idle, Ended };
  // The next event, waiting until one comes, `wait` passes (Idle) or the
  // queue was dropped or closed (Ended).
  Next Pop(std::chrono::milliseconds wait, std::string& event);

  void Close();
  bool Ended();

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::shared_ptr<const std::string>> events_;
  std::size_t capacity_;
  bool ended_ = false;
};

class EventHub {
 public:
  explicit EventHub(std::size_t queueCapacity) : capacity_(queueCapacity) {}

  // A new viewer's queue, which starts with `first` (the events that bring
  // it up to date).
  std::shared_ptr<EventQueue> Subscribe(const std::vector<std::string>& first);

  void Publish(std::string_view name, std::string_view json);

  // Ends every stream: the session is over.
  void Close();

  std::size_t Viewers();

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<EventQueue>> queues_;
  std::size_t capacity_;
  bool closed_ = false;
};
