// The publisher on libmosquitto, its network loop on the library's own
// thread: the session only adds to the spool and hands samples over.

#include <fmt/format.h>
#include <mosquitto.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>

#include "lab/publish/reading_publisher.h"

namespace {

using Clock = std::chrono::steady_clock;

// Samples handed to the library and not yet acknowledged: enough to keep a
// local broker busy, few enough that a dead link holds little in flight.
constexpr std::size_t kWindow = 100;
constexpr int kKeepAliveSeconds = 30;
// Reconnection waits grow from one second to this.
constexpr unsigned kLongestReconnectWait = 5;
// How often a broker never reached is tried, sample by sample.
constexpr auto kConnectionRetryPace = std::chrono::seconds(1);
// StartConnecting's own failure, beside the library's codes.
constexpr int kNoNetworkThread = -1000;
// How long the start waits for the broker's first answer.
constexpr auto kFirstAnswerWait = std::chrono::seconds(5);
constexpr auto kStopCheckPace = std::chrono::milliseconds(50);
// How long a clean end waits for the DISCONNECT to leave: a connection
// closed without it would set off the last will, a second "offline".
constexpr auto kDisconnectWait = std::chrono::seconds(1);

class MosquittoLibrary {
 public:
  MosquittoLibrary() { mosquitto_lib_init(); }
  ~MosquittoLibrary() { mosquitto_lib_cleanup(); }
};

class MqttPublisher final : public ReadingPublisher {
 public:
  MqttPublisher(const PublishRequest& request, SampleSpool& spool)
      : request_(request), spool_(spool) {}
  ~MqttPublisher() override { Close(); }

  // Sets the client up and starts connecting; false with `problem` when
  // the library refuses the settings.
  bool Open(std::string& problem);
  // Waits for the broker's first answer.
  PublisherStart AwaitAnswer(bool (*stopRequested)(), std::string& problem);

  void SetSession(const std::string& facts,
                  const ChannelSet& channels) override;
  void Pump() override;
  bool Connected() const override { return connected_; }
  void Finish(Duration wait, bool (*stopRequested)()) override;

 private:
  static void OnConnect(mosquitto*, void* self, int code) {
    static_cast<MqttPublisher*>(self)->Connect(code);
  }
  // A failed TLS handshake on the network thread shows only in the log.
  static void OnLog(mosquitto*, void* self, int level, const char* text) {
    constexpr std::string_view kTlsError = "OpenSSL Error";
    const std::string_view line = text;
    if (level != MOSQ_LOG_ERR ||
        line.substr(0, kTlsError.size()) != kTlsError) {
      return;
    }
    auto* publisher = static_cast<MqttPublisher*>(self);
    {
      std::lock_guard lock(publisher->mutex_);
      if (publisher->tlsProblem_.empty()) {
        const std::size_t colon = line.find(": ");
        publisher->tlsProblem_ = std::string(
            colon == std::string_view::npos ? line : line.substr(colon + 2));
      }
    }
    publisher->answered_.notify_all();
  }
  static void OnDisconnect(mosquitto*, void* self, int) {
    auto* publisher = static_cast<MqttPublisher*>(self);
    {
      std::lock_guard lock(publisher->mutex_);
      publisher->connected_ = false;
    }
    publisher->answered_.notify_all();
  }
  static void OnPublish(mosquitto*, void* self, int id) {
    static_cast<MqttPublisher*>(self)->Acknowledge(id);
  }
  void Connect(int code);
  int StartConnecting();
  void Acknowledge(int id);
  // A retained message of the session's own (status, facts, discovery).
  void PublishRetained(const std::string& topic, const std::string& payload);
  void PublishFacts();
  void Close();
  std::string Topic(std::string_view leaf) const {
    return request_.target.prefix + "/" + std::string(leaf);
  }

  MosquittoLibrary library_;
  PublishRequest request_;
  SampleSpool& spool_;
  mosquitto* client_ = nullptr;
  // Written by the session's thread only, before the network thread runs.
  std::atomic<bool> looping_{false};
  Clock::time_point lastAttempt_{};
  int firstError_ = MOSQ_ERR_SUCCESS;  // of the first connection attempt
  std::atomic<bool> connected_{false};

  std::mutex mutex_;  // guards what follows
  std::condition_variable answered_;
  std::optional<int> answer_;  // the first CONNACK's code
  std::string tlsProblem_;     // why the first failed handshake failed
  std::string facts_;
  ChannelSet channels_;
  std::set<int> ownMessages_;  // retained ones not yet acknowledged
};

bool MqttPublisher::Open(std::string& problem) {
  client_ = mosquitto_new(nullptr, true, this);
  if (client_ == nullptr) {
    problem = "cannot be used: no client could be made";
    return false;
  }
  mosquitto_connect_callback_set(client_, OnConnect);
  mosquitto_disconnect_callback_set(client_, OnDisconnect);
  mosquitto_publish_callback_set(client_, OnPublish);
  mosquitto_log_callback_set(client_, OnLog);
  mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_reconnect_delay_set(client_, 1, kLongestReconnectWait, true);
  const std::string status = Topic("status");
  mosquitto_will_set(client_, status.c_str(), 7, "offline", 1, true);
  if (request_.account) {
    mosquitto_username_pw_set(client_, request_.account->username.c_str(),
                              request_.account->password.c_str());
  }
  if (request_.target.tls) {
    int code = MOSQ_ERR_SUCCESS;
    if (request_.cafile.empty()) {
      code = mosquitto_int_option(client_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    } else {
      code = mosquitto_tls_set(client_, request_.cafile.c_str(), nullptr,
                               nullptr, nullptr, nullptr);
    }
    if (code != MOSQ_ERR_SUCCESS) {
      problem =
          fmt::format("cannot be used with TLS: {}", mosquitto_strerror(code));
      return false;
    }
  }
  // A first connection that fails at once (a refused port, an unknown
  // name) is no reason to stop: Pump tries again while samples spool.
  const int connected = StartConnecting();
  firstError_ = connected;
  if (connected == kNoNetworkThread) {
    problem = "cannot be used: the network thread did not start";
    return false;
  }
  if (connected != MOSQ_ERR_SUCCESS) {
    problem = connected == MOSQ_ERR_ERRNO
                  ? std::string(std::strerror(errno))
                  : std::string(mosquitto_strerror(connected));
  }
  return true;
}

// The library's network thread reconnects a connection that was made once,
// but not one whose first attempt failed at once: until one is made, the
// attempt is repeated here, and the thread started only after it.
int MqttPublisher::StartConnecting() {
  lastAttempt_ = Clock::now();
  const int connected =
      mosquitto_connect_async(client_, request_.target.host.c_str(),
                              request_.target.port, kKeepAliveSeconds);
  if (connected != MOSQ_ERR_SUCCESS) return connected;
  if (mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) {
    return kNoNetworkThread;
  }
  looping_ = true;
  return MOSQ_ERR_SUCCESS;
}

PublisherStart MqttPublisher::AwaitAnswer(bool (*stopRequested)(),
                                          std::string& problem) {
  const std::string early = problem;
  const Clock::time_point until = Clock::now() + kFirstAnswerWait;
  std::unique_lock lock(mutex_);
  while (!answer_ && tlsProblem_.empty() && early.empty() &&
         Clock::now() < until && !stopRequested()) {
    answered_.wait_for(lock, kStopCheckPace);
  }
  // A certificate that the authority did not sign stays unsigned: trying
  // again would spool forever.
  if (firstError_ == MOSQ_ERR_TLS || (!tlsProblem_.empty() && !answer_)) {
    problem = fmt::format(
        "refused the TLS connection: {} (is {} the authority that signed its "
        "certificate?)",
        tlsProblem_.empty() ? mosquitto_strerror(MOSQ_ERR_TLS) : tlsProblem_,
        request_.cafile.empty() ? "the system" : request_.cafile);
    return PublisherStart::Refused;
  }
  if (!answer_) {
    problem = early.empty() ? "gives no answer" : "is not reachable: " + early;
    return PublisherStart::Unreachable;
  }
  if (*answer_ != 0) {
    problem = fmt::format("refused the connection: {}",
                          mosquitto_connack_string(*answer_));
    return PublisherStart::Refused;
  }
  problem.clear();
  return PublisherStart::Connected;
}

void MqttPublisher::Connect(int code) {
  {
    std::lock_guard lock(mutex_);
    if (!answer_ || *answer_ != 0) answer_ = code;
  }
  answered_.notify_all();
  if (code != 0) return;
  connected_ = true;
  PublishRetained(Topic("status"), "online");
  PublishFacts();
  Pump();
}

void MqttPublisher::PublishRetained(const std::string& topic,
                                    const std::string& payload) {
  // Held across the publishing: the acknowledgement may come before
  // mosquitto_publish returns, and must find the id noted.
  std::lock_guard lock(mutex_);
  int id = 0;
  const int code = mosquitto_publish(client_, &id, topic.c_str(),
                                     static_cast<int>(payload.size()),
                                     payload.data(), 1, true);
  if (code == MOSQ_ERR_SUCCESS || code == MOSQ_ERR_NO_CONN) {
    ownMessages_.insert(id);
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
  if (connected_) PublishFacts();
}

void MqttPublisher::Pump() {
  if (!looping_ && client_ != nullptr &&
      Clock::now() - lastAttempt_ >= kConnectionRetryPace) {
    StartConnecting();
  }
  if (!connected_) return;
  const std::string topic = Topic("reading");
  spool_.HandOut(kWindow, [&](const std::string& sample) -> std::optional<int> {
    int id = 0;
    const int code = mosquitto_publish(client_, &id, topic.c_str(),
                                       static_cast<int>(sample.size()),
                                       sample.data(), 1, false);
    // Without a connection the library keeps a QoS 1 message queued and
    // sends it after reconnecting: it was handed all the same.
    if (code == MOSQ_ERR_SUCCESS || code == MOSQ_ERR_NO_CONN) return id;
    return std::nullopt;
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
  if (client_ == nullptr) return;
  if (connected_) PublishRetained(Topic("status"), "offline");
  const Clock::time_point until = Clock::now() + wait;
  std::unique_lock lock(mutex_);
  while (Clock::now() < until && !stopRequested() && connected_ &&
         (spool_.Now().waiting > 0 || !ownMessages_.empty())) {
    answered_.wait_for(lock, kStopCheckPace);
  }
  lock.unlock();
  Close();
}

void MqttPublisher::Close() {
  if (client_ == nullptr) return;
  if (mosquitto_disconnect(client_) == MOSQ_ERR_SUCCESS) {
    std::unique_lock lock(mutex_);
    answered_.wait_for(lock, kDisconnectWait, [&] { return !connected_; });
  }
  if (looping_) mosquitto_loop_stop(client_, true);
  looping_ = false;
  mosquitto_destroy(client_);
  client_ = nullptr;
}

}  // namespace

StartedPublisher StartPublisher(const PublishRequest& request,
                                SampleSpool& spool, bool (*stopRequested)()) {
  auto publisher = std::make_unique<MqttPublisher>(request, spool);
  std::string problem;
  if (!publisher->Open(problem)) {
    return {nullptr, PublisherStart::Refused, problem};
  }
  const PublisherStart outcome = publisher->AwaitAnswer(stopRequested, problem);
  if (outcome == PublisherStart::Refused) {
    return {nullptr, outcome, problem};
  }
  return {std::move(publisher), outcome, problem};
}
