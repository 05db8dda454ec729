// The subscription on libmosquitto, its network loop on the library's own
// thread, which also runs the handler.

#include <fmt/format.h>
#include <mosquitto.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "lab/publish/broker_subscription.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKeepAliveSeconds = 30;
constexpr unsigned kLongestReconnectWait = 5;
constexpr auto kFirstAnswerWait = std::chrono::seconds(5);
constexpr auto kStopCheckPace = std::chrono::milliseconds(50);
constexpr auto kDisconnectWait = std::chrono::seconds(1);
// The leaves of a meter's topics that the overview reads.
constexpr const char* kLeaves[] = {"reading", "status", "session"};

class MosquittoLibrary {
 public:
  MosquittoLibrary() { mosquitto_lib_init(); }
  ~MosquittoLibrary() { mosquitto_lib_cleanup(); }
};

class MqttSubscription final : public BrokerSubscription {
 public:
  MqttSubscription(const SubscribeRequest& request,
                   BrokerMessageHandler handler)
      : request_(request), handler_(std::move(handler)) {}
  ~MqttSubscription() override { Close(); }

  bool Open(std::string& problem);
  PublisherStart AwaitAnswer(bool (*stopRequested)(), std::string& problem);
  bool Connected() const override { return connected_; }
  void KeepTrying() override;

 private:
  static void OnConnect(mosquitto*, void* self, int code) {
    static_cast<MqttSubscription*>(self)->Connect(code);
  }
  static void OnDisconnect(mosquitto*, void* self, int) {
    auto* subscription = static_cast<MqttSubscription*>(self);
    {
      std::lock_guard lock(subscription->mutex_);
      subscription->connected_ = false;
    }
    subscription->answered_.notify_all();
  }
  static void OnMessage(mosquitto*, void* self,
                        const mosquitto_message* message) {
    if (message->topic == nullptr || message->payloadlen < 0) return;
    const std::string_view payload(
        static_cast<const char*>(message->payload),
        message->payload == nullptr
            ? 0
            : static_cast<std::size_t>(message->payloadlen));
    static_cast<MqttSubscription*>(self)->handler_(message->topic, payload);
  }
  // A failed TLS handshake on the network thread shows only in the log.
  static void OnLog(mosquitto*, void* self, int level, const char* text) {
    constexpr std::string_view kTlsError = "OpenSSL Error";
    const std::string_view line = text;
    if (level != MOSQ_LOG_ERR ||
        line.substr(0, kTlsError.size()) != kTlsError) {
      return;
    }
    auto* subscription = static_cast<MqttSubscription*>(self);
    {
      std::lock_guard lock(subscription->mutex_);
      if (subscription->tlsProblem_.empty()) {
        const std::size_t colon = line.find(": ");
        subscription->tlsProblem_ = std::string(
            colon == std::string_view::npos ? line : line.substr(colon + 2));
      }
    }
    subscription->answered_.notify_all();
  }
  void Connect(int code);
  void Close();
  // Starts connecting and, once that went out, the library's thread.
  int StartConnecting();

  MosquittoLibrary library_;
  SubscribeRequest request_;
  BrokerMessageHandler handler_;
  mosquitto* client_ = nullptr;
  bool looping_ = false;
  int firstError_ = MOSQ_ERR_SUCCESS;
  std::atomic<bool> connected_{false};

  std::mutex mutex_;  // guards what follows
  std::condition_variable answered_;
  std::optional<int> answer_;
  std::string tlsProblem_;
};

bool MqttSubscription::Open(std::string& problem) {
  client_ = mosquitto_new(nullptr, true, this);
  if (client_ == nullptr) {
    problem = "cannot be used: no client could be made";
    return false;
  }
  mosquitto_connect_callback_set(client_, OnConnect);
  mosquitto_disconnect_callback_set(client_, OnDisconnect);
  mosquitto_message_callback_set(client_, OnMessage);
  mosquitto_log_callback_set(client_, OnLog);
  mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_reconnect_delay_set(client_, 1, kLongestReconnectWait, true);
  if (request_.account) {
    mosquitto_username_pw_set(client_, request_.account->username.c_str(),
                              request_.account->password.c_str());
  }
  if (request_.target.tls) {
    const int code =
        request_.cafile.empty()
            ? mosquitto_int_option(client_, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
            : mosquitto_tls_set(client_, request_.cafile.c_str(), nullptr,
                                nullptr, nullptr, nullptr);
    if (code != MOSQ_ERR_SUCCESS) {
      problem =
          fmt::format("cannot be used with TLS: {}", mosquitto_strerror(code));
      return false;
    }
  }
  const int connected = StartConnecting();
  firstError_ = connected;
  if (connected == MOSQ_ERR_ERRNO || connected == MOSQ_ERR_EAI ||
      connected == MOSQ_ERR_TLS) {
    problem = connected == MOSQ_ERR_ERRNO
                  ? std::string(std::strerror(errno))
                  : std::string(mosquitto_strerror(connected));
  } else if (connected != MOSQ_ERR_SUCCESS) {
    problem = fmt::format("cannot be used: {}", mosquitto_strerror(connected));
    return false;
  }
  return true;
}

int MqttSubscription::StartConnecting() {
  const int connected =
      mosquitto_connect_async(client_, request_.target.host.c_str(),
                              request_.target.port, kKeepAliveSeconds);
  if (connected != MOSQ_ERR_SUCCESS) return connected;
  if (mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) {
    return MOSQ_ERR_UNKNOWN;
  }
  looping_ = true;
  return MOSQ_ERR_SUCCESS;
}

void MqttSubscription::KeepTrying() {
  if (!looping_ && client_ != nullptr) StartConnecting();
}

PublisherStart MqttSubscription::AwaitAnswer(bool (*stopRequested)(),
                                             std::string& problem) {
  const std::string early = problem;
  const Clock::time_point until = Clock::now() + kFirstAnswerWait;
  std::unique_lock lock(mutex_);
  while (!answer_ && tlsProblem_.empty() && early.empty() &&
         Clock::now() < until && !stopRequested()) {
    answered_.wait_for(lock, kStopCheckPace);
  }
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

void MqttSubscription::Connect(int code) {
  {
    std::lock_guard lock(mutex_);
    if (!answer_ || *answer_ != 0) answer_ = code;
  }
  answered_.notify_all();
  if (code != 0) return;
  connected_ = true;
  // A clean session forgets the subscriptions: each connection makes them
  // again, and the retained status and session messages come anew.
  for (const char* leaf : kLeaves) {
    const std::string filter = request_.target.prefix + "/" + leaf;
    mosquitto_subscribe(client_, nullptr, filter.c_str(), 1);
  }
}

void MqttSubscription::Close() {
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

StartedSubscription StartSubscription(const SubscribeRequest& request,
                                      BrokerMessageHandler handler,
                                      bool (*stopRequested)()) {
  auto subscription =
      std::make_unique<MqttSubscription>(request, std::move(handler));
  std::string problem;
  if (!subscription->Open(problem)) {
    return {nullptr, PublisherStart::Refused, problem};
  }
  const PublisherStart outcome =
      subscription->AwaitAnswer(stopRequested, problem);
  if (outcome == PublisherStart::Refused) return {nullptr, outcome, problem};
  return {std::move(subscription), outcome, problem};
}
