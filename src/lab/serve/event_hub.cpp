#include "lab/serve/event_hub.h"

#include <algorithm>

std::string EventText(std::string_view name, std::string_view json) {
  std::string text = "event: ";
  text += name;
  text += "\ndata: ";
  text += json;
  text += "\n\n";
  return text;
}

bool EventQueue::Push(const std::shared_ptr<const std::string>& event) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    if (events_.size() >= capacity_) {
      // A viewer this far behind would only see stale readings: its stream
      // ends, and the page opens a new one that starts up to date.
      ended_ = true;
      events_.clear();
    } else {
      events_.push_back(event);
    }
  }
  arrived_.notify_one();
  return !Ended();
}

EventQueue::Next EventQueue::Pop(std::chrono::milliseconds wait,
                                 std::string& event) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, wait, [this] { return ended_ || !events_.empty(); });
  if (ended_) return Next::Ended;
  if (events_.empty()) return Next::Idle;
  event = *events_.front();
  events_.pop_front();
  return Next::Event;
}

void EventQueue::Close() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  arrived_.notify_all();
}

bool EventQueue::Ended() {
  std::lock_guard lock(mutex_);
  return ended_;
}

std::shared_ptr<EventQueue> EventHub::Subscribe(
    const std::vector<std::string>& first) {
  auto queue = std::make_shared<EventQueue>(capacity_);
  for (const std::string& event : first) {
    queue->Push(std::make_shared<const std::string>(event));
  }
  std::lock_guard lock(mutex_);
  if (closed_) {
    queue->Close();
  } else {
    queues_.push_back(queue);
  }
  return queue;
}

void EventHub::Publish(std::string_view name, std::string_view json) {
  const auto event = std::make_shared<const std::string>(EventText(name, json));
  std::lock_guard lock(mutex_);
  std::erase_if(queues_, [&event](const std::shared_ptr<EventQueue>& queue) {
    return !queue->Push(event);
  });
}

void EventHub::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& queue : queues_) queue->Close();
  queues_.clear();
}

std::size_t EventHub::Viewers() {
  std::lock_guard lock(mutex_);
  return queues_.size();
}
