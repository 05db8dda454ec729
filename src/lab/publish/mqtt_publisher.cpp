// The publisher on libmosquitto, its network loop on the library's own
// thread: the session only adds to the spool and hands samples over.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "lab/publish/broker_connection.h"
#include "lab/publish/reading_publisher.h"

namespace {

using Clock = std::chrono::steady_clock;

// Samples handed to the library and not yet acknowledged: enough to keep a
// local broker busy, few enough that a dead link holds little in flight.
constexpr std::size_t kWindow = 100;
constexpr auto kStopCheckPace = std::chrono::milliseconds(50);
// How long new samples wait after a reconnection for the library to send
// again those it held when the connection was lost. It sends them at once;
// should it not, order gives way to delivery after this.
constexpr auto kLongestResendWait = std::chrono::seconds(5);

class MqttPublisher final : public ReadingPublisher {
 public:
  MqttPublisher(const PublishRequest& request, SampleSpool& spool)
      : request_(request),
        spool_(spool),
        connection_(request,
                    BrokerConnection::LastWill{Topic("status"), "offline"},
                    {[this] { OnConnected(); },
                     [this] { OnLost(); },
                     [this](int id) { Acknowledge(id); },
                     {}}) {}
  ~MqttPublisher() override { connection_.Close(); }

  bool Open(std::string& problem) { return connection_.Open(problem); }
  BrokerStart AwaitAnswer(bool (*stopRequested)(), std::string& problem) {
    return connection_.AwaitAnswer(stopRequested, problem);
  }

  void SetSession(const std::string& facts,
                  const ChannelSet& channels) override;
  void Pump() override;
  bool Connected() const override { return connection_.Connected(); }
  void Finish(Duration wait, bool (*stopRequested)()) override;

 private:
  void OnConnected();
  void OnLost();
  // Whether samples handed before a loss are still being sent again.
  bool Resending();
  void Acknowledge(int id);
  // A retained message of the session's own (status, facts, discovery).
  void PublishRetained(const std::string& topic, const std::string& payload);
  void PublishFacts();
  std::string Topic(std::string_view leaf) const {
    return request_.target.prefix + "/" + std::string(leaf);
  }

  PublishRequest request_;
  SampleSpool& spool_;

  std::mutex mutex_;  // guards what follows
  std::condition_variable answered_;
  std::string facts_;
  ChannelSet channels_;
  std::set<int> ownMessages_;  // retained ones not yet acknowledged
  // Set when the connection was lost with samples in flight.
  std::optional<Clock::time_point> resendSince_;

  // Last, so that it closes (and its thread stops calling the events)
  // before anything above is gone.
  BrokerConnection connection_;
};

void MqttPublisher::OnConnected() {
  {
    std::lock_guard lock(mutex_);
    if (resendSince_) resendSince_ = Clock::now();
  }
  PublishRetained(Topic("status"), "online");
  PublishFacts();
  Pump();
}

// The library keeps the samples that were in flight and sends them again
// after reconnecting, but after what is published from the connection's
// start: new samples handed then would overtake them. They wait until the
// samples in flight are acknowledged.
void MqttPublisher::OnLost() {
  {
    std::lock_guard lock(mutex_);
    if (spool_.InFlight() > 0) resendSince_ = Clock::now();
  }
  answered_.notify_all();
}

bool MqttPublisher::Resending() {
  std::lock_guard lock(mutex_);
  if (!resendSince_) return false;
  if (spool_.InFlight() > 0 &&
      Clock::now() - *resendSince_ < kLongestResendWait) {
    return true;
  }
  resendSince_.reset();
  return false;
}

void MqttPublisher::PublishRetained(const std::string& topic,
                                    const std::string& payload) {
  // Held across the publishing: the acknowledgement may come before
  // Publish returns, and must find the id noted.
  std::lock_guard lock(mutex_);
  if (const std::optional<int> id = connection_.Publish(topic, payload, true)) {
    ownMessages_.insert(*id);
  }
}

void MqttPublisher::PublishFacts() {
  std::string facts;
  ChannelSet channels;
  {
    std::lock_guard lock(mutex_);
    facts = facts_;
    channels = channels_;
  }
  if (facts.empty()) return;
  PublishRetained(Topic("session"), facts);
  if (!request_.haDiscovery) return;
  for (const DiscoveryConfig& config :
       DiscoveryConfigs(request_.target.prefix, channels)) {
    PublishRetained(config.topic, config.payload);
  }
}

void MqttPublisher::SetSession(const std::string& facts,
                               const ChannelSet& channels) {
  {
    std::lock_guard lock(mutex_);
    facts_ = facts;
    channels_ = channels;
  }
  if (connection_.Connected()) PublishFacts();
}

void MqttPublisher::Pump() {
  connection_.KeepTrying();
  if (!connection_.Connected() || Resending()) return;
  const std::string topic = Topic("reading");
  spool_.HandOut(kWindow, [&](const std::string& sample) {
    return connection_.Publish(topic, sample, false);
  });
}

void MqttPublisher::Acknowledge(int id) {
  {
    std::lock_guard lock(mutex_);
    if (ownMessages_.erase(id) > 0) {
      answered_.notify_all();
      return;
    }
  }
  spool_.Acknowledged(id);
  answered_.notify_all();
  Pump();
}

void MqttPublisher::Finish(Duration wait, bool (*stopRequested)()) {
  if (connection_.Connected()) PublishRetained(Topic("status"), "offline");
  const Clock::time_point until = Clock::now() + wait;
  std::unique_lock lock(mutex_);
  while (Clock::now() < until && !stopRequested() && connection_.Connected() &&
         (spool_.Now().waiting > 0 || !ownMessages_.empty())) {
    answered_.wait_for(lock, kStopCheckPace);
  }
  lock.unlock();
  connection_.Close();
}

}  // namespace

StartedPublisher StartPublisher(const PublishRequest& request,
                                SampleSpool& spool, bool (*stopRequested)()) {
  auto publisher = std::make_unique<MqttPublisher>(request, spool);
  std::string problem;
  if (!publisher->Open(problem)) {
    return {nullptr, BrokerStart::Refused, problem};
  }
  const BrokerStart outcome = publisher->AwaitAnswer(stopRequested, problem);
  if (outcome == BrokerStart::Refused) {
    return {nullptr, outcome, problem};
  }
  return {std::move(publisher), outcome, problem};
}
