// The publisher on libmosquitto, its network loop on the library's own
// thread: the session only adds to the spool and hands samples over.

#include <algorithm>
#include <atomic>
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
// The most samples a second, when a backlog goes out: the broker
// acknowledges at once what it queues for its subscribers, and drops what
// overflows a slow subscriber's queue (1000 messages by default), so a long
// spool sent as fast as the broker takes it would not reach them whole.
constexpr double kMostPerSecond = 1000;
constexpr auto kStopCheckPace = std::chrono::milliseconds(50);
// After a stop, the longest the end goes on handing samples to a broker
// that takes them.
constexpr auto kLongestDrainAfterStop = std::chrono::milliseconds(250);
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

  void SetChannels(const ChannelSet& channels) override;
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
  void PublishDiscovery();
  std::string Topic(std::string_view leaf) const {
    return request_.target.prefix + "/" + std::string(leaf);
  }

  PublishRequest request_;
  SampleSpool& spool_;

  std::mutex mutex_;  // guards what follows
  std::condition_variable answered_;
  std::optional<ChannelSet> channels_;  // none: not yet told
  std::set<int> ownMessages_;           // retained ones not yet acknowledged
  std::atomic<bool> finishing_{false};  // the session has ended
  // The samples that may go out now, refilled at kMostPerSecond up to
  // kWindow; guarded by pacingMutex_, taken before the spool's own.
  std::mutex pacingMutex_;
  double allowance_ = kWindow;
  Clock::time_point refilled_ = Clock::now();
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
  // A reconnection while the end waits for the broker must not leave the
  // session "online".
  PublishRetained(Topic("status"), finishing_ ? "offline" : "online");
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
  const std::string session = spool_.CurrentSession();
  if (!session.empty()) PublishRetained(Topic("session"), session);
  PublishDiscovery();
}

void MqttPublisher::PublishDiscovery() {
  std::optional<ChannelSet> channels;
  {
    std::lock_guard lock(mutex_);
    channels = channels_;
  }
  if (!channels || !request_.haDiscovery) return;
  for (const DiscoveryConfig& config :
       DiscoveryConfigs(request_.target.prefix, *channels)) {
    PublishRetained(config.topic, config.payload);
  }
}

void MqttPublisher::SetChannels(const ChannelSet& channels) {
  {
    std::lock_guard lock(mutex_);
    channels_ = channels;
  }
  if (connection_.Connected()) PublishDiscovery();
}

void MqttPublisher::Pump() {
  connection_.KeepTrying();
  if (!connection_.Connected() || Resending()) return;
  const std::string readings = Topic("reading");
  const std::string session = Topic("session");
  std::lock_guard pacing(pacingMutex_);
  const Clock::time_point now = Clock::now();
  allowance_ = std::min<double>(
      kWindow,
      allowance_ + std::chrono::duration<double>(now - refilled_).count() *
                       kMostPerSecond);
  refilled_ = now;
  // A session's facts are retained, for whoever subscribes later; samples
  // never are.
  spool_.HandOut(kWindow,
                 [&](const std::string& text,
                     SampleSpool::Kind kind) -> std::optional<int> {
                   if (allowance_ < 1) return std::nullopt;
                   allowance_ -= 1;
                   return kind == SampleSpool::Kind::Session
                              ? connection_.Publish(session, text, true)
                              : connection_.Publish(readings, text, false);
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
  finishing_ = true;
  if (connection_.Connected()) PublishRetained(Topic("status"), "offline");
  const Clock::time_point until = Clock::now() + wait;
  // A broker away at the end may come back within the wait: the library
  // reconnects meanwhile, and Pump tries a broker never reached. After a
  // stop, only a broker that is there gets a moment to take what is in
  // flight: a stop ends the program at once, not after the wait.
  std::optional<Clock::time_point> stoppedAt;
  for (;;) {
    Pump();
    std::unique_lock lock(mutex_);
    const bool samplesWait = spool_.Now().waiting > 0;
    const bool ownWait = connection_.Connected() && !ownMessages_.empty();
    if (!samplesWait && !ownWait) break;
    const Clock::time_point now = Clock::now();
    if (now >= until) break;
    if (stopRequested() && !stoppedAt) stoppedAt = now;
    if (stoppedAt && (!connection_.Connected() ||
                      now - *stoppedAt >= kLongestDrainAfterStop)) {
      break;
    }
    answered_.wait_for(lock, kStopCheckPace);
  }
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
