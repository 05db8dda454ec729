#include "lab/publish/broker_connection.h"

#include <fmt/format.h>
#include <mosquitto.h>

#include <cerrno>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKeepAliveSeconds = 30;
// The wait between reconnection attempts, never growing: a broker that
// comes back is found within it, and an attempt at a port that nobody
// listens on costs nothing worth saving.
constexpr unsigned kReconnectWaitSeconds = 1;
// How often a broker never reached is tried again.
constexpr auto kConnectionRetryPace = std::chrono::seconds(1);
// StartConnecting's own failure, beside the library's codes.
constexpr int kNoNetworkThread = -1000;
// How long the start waits for the broker's first answer.
constexpr auto kFirstAnswerWait = std::chrono::seconds(5);
constexpr auto kStopCheckPace = std::chrono::milliseconds(50);
// How long a clean end waits for the DISCONNECT to leave.
constexpr auto kDisconnectWait = std::chrono::seconds(1);

BrokerConnection& Of(void* self) {
  return *static_cast<BrokerConnection*>(self);
}

}  // namespace

BrokerConnection::BrokerConnection(BrokerAccess access,
                                   std::optional<LastWill> will, Events events)
    : access_(std::move(access)),
      will_(std::move(will)),
      events_(std::move(events)) {
  // Started with each connection and ended after it: the library counts
  // its users.
  mosquitto_lib_init();
}

BrokerConnection::~BrokerConnection() {
  Close();
  mosquitto_lib_cleanup();
}

bool BrokerConnection::Open(std::string& problem) {
  client_ = mosquitto_new(nullptr, true, this);
  if (client_ == nullptr) {
    problem = "cannot be used: no client could be made";
    return false;
  }
  mosquitto_connect_callback_set(client_, OnConnect);
  mosquitto_disconnect_callback_set(client_, OnDisconnect);
  mosquitto_publish_callback_set(client_, OnPublish);
  mosquitto_message_callback_set(client_, OnMessage);
  mosquitto_log_callback_set(client_, OnLog);
  mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_reconnect_delay_set(client_, kReconnectWaitSeconds,
                                kReconnectWaitSeconds, false);
  if (will_) {
    mosquitto_will_set(client_, will_->topic.c_str(),
                       static_cast<int>(will_->payload.size()),
                       will_->payload.data(), 1, true);
  }
  if (access_.account) {
    mosquitto_username_pw_set(client_, access_.account->username.c_str(),
                              access_.account->password.c_str());
  }
  if (access_.target.tls) {
    const int code =
        access_.cafile.empty()
            ? mosquitto_int_option(client_, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
            : mosquitto_tls_set(client_, access_.cafile.c_str(), nullptr,
                                nullptr, nullptr, nullptr);
    if (code != MOSQ_ERR_SUCCESS) {
      problem =
          fmt::format("cannot be used with TLS: {}", mosquitto_strerror(code));
      return false;
    }
  }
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

// The network thread is started only once an attempt went out: it then
// reconnects by itself.
int BrokerConnection::StartConnecting() {
  lastAttempt_ = Clock::now();
  const int connected =
      mosquitto_connect_async(client_, access_.target.host.c_str(),
                              access_.target.port, kKeepAliveSeconds);
  if (connected != MOSQ_ERR_SUCCESS) return connected;
  if (mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) {
    return kNoNetworkThread;
  }
  looping_ = true;
  return MOSQ_ERR_SUCCESS;
}

void BrokerConnection::KeepTrying() {
  if (!looping_ && client_ != nullptr &&
      Clock::now() - lastAttempt_ >= kConnectionRetryPace) {
    StartConnecting();
  }
}

BrokerStart BrokerConnection::AwaitAnswer(bool (*stopRequested)(),
                                          std::string& problem) {
  const std::string early = problem;
  const Clock::time_point until = Clock::now() + kFirstAnswerWait;
  std::unique_lock lock(mutex_);
  while (!answer_ && tlsProblem_.empty() && early.empty() &&
         Clock::now() < until && !stopRequested()) {
    answered_.wait_for(lock, kStopCheckPace);
  }
  // A certificate that the authority did not sign stays unsigned: trying
  // again would go on forever.
  if (firstError_ == MOSQ_ERR_TLS || (!tlsProblem_.empty() && !answer_)) {
    problem = fmt::format(
        "refused the TLS connection: {} ({})",
        tlsProblem_.empty() ? mosquitto_strerror(MOSQ_ERR_TLS) : tlsProblem_,
        LikelyTlsCause());
    return BrokerStart::Refused;
  }
  if (!answer_) {
    problem = early.empty() ? "gives no answer" : "is not reachable: " + early;
    return BrokerStart::Unreachable;
  }
  if (*answer_ != 0) {
    problem = fmt::format("refused the connection: {}",
                          mosquitto_connack_string(*answer_));
    return BrokerStart::Refused;
  }
  problem.clear();
  return BrokerStart::Connected;
}

// OpenSSL names a certificate when it checked one; any other failure of the
// handshake (the connection dropped, "wrong version number") is most often
// a port without TLS: a plain MQTT port drops the TLS greeting or answers it
// in MQTT.
std::string BrokerConnection::LikelyTlsCause() const {
  if (tlsProblem_.find("certificate") != std::string::npos) {
    return fmt::format("is {} the authority that signed its certificate?",
                       access_.cafile.empty() ? "the system" : access_.cafile);
  }
  return fmt::format(
      "does port {} speak TLS at all? A plain MQTT port, such as 1883, is "
      "mqtt://; TLS is mostly on 8883",
      access_.target.port);
}

std::optional<int> BrokerConnection::Publish(const std::string& topic,
                                             std::string_view payload,
                                             bool retain) {
  int id = 0;
  const int code = mosquitto_publish(client_, &id, topic.c_str(),
                                     static_cast<int>(payload.size()),
                                     payload.data(), 1, retain);
  if (code == MOSQ_ERR_SUCCESS || code == MOSQ_ERR_NO_CONN) return id;
  return std::nullopt;
}

void BrokerConnection::Subscribe(const std::string& filter) {
  mosquitto_subscribe(client_, nullptr, filter.c_str(), 1);
}

void BrokerConnection::Close() {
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

void BrokerConnection::OnConnect(mosquitto*, void* self, int code) {
  BrokerConnection& connection = Of(self);
  // What a connection starts with (a publisher's "online" and its session,
  // a subscriber's subscriptions) is under way before the start is
  // reported: a session of one sample that ends at once must find itself
  // connected, and its "offline" must come after its "online".
  if (code == 0) {
    connection.connected_ = true;
    if (connection.events_.connected) connection.events_.connected();
  }
  {
    std::lock_guard lock(connection.mutex_);
    if (!connection.answer_ || *connection.answer_ != 0) {
      connection.answer_ = code;
    }
  }
  connection.answered_.notify_all();
}

void BrokerConnection::OnDisconnect(mosquitto*, void* self, int) {
  BrokerConnection& connection = Of(self);
  {
    std::lock_guard lock(connection.mutex_);
    connection.connected_ = false;
  }
  connection.answered_.notify_all();
  if (connection.events_.disconnected) connection.events_.disconnected();
}

void BrokerConnection::OnPublish(mosquitto*, void* self, int id) {
  BrokerConnection& connection = Of(self);
  if (connection.events_.published) connection.events_.published(id);
}

void BrokerConnection::OnMessage(mosquitto*, void* self,
                                 const mosquitto_message* message) {
  BrokerConnection& connection = Of(self);
  if (!connection.events_.message || message->topic == nullptr ||
      message->payloadlen < 0) {
    return;
  }
  const std::string_view payload(
      static_cast<const char*>(message->payload),
      message->payload == nullptr
          ? 0
          : static_cast<std::size_t>(message->payloadlen));
  connection.events_.message(message->topic, payload);
}

// A failed TLS handshake on the network thread shows only in the log.
void BrokerConnection::OnLog(mosquitto*, void* self, int level,
                             const char* text) {
  constexpr std::string_view kTlsError = "OpenSSL Error";
  const std::string_view line = text;
  if (level != MOSQ_LOG_ERR || line.substr(0, kTlsError.size()) != kTlsError) {
    return;
  }
  BrokerConnection& connection = Of(self);
  {
    std::lock_guard lock(connection.mutex_);
    if (connection.tlsProblem_.empty()) {
      const std::size_t colon = line.find(": ");
      connection.tlsProblem_ = std::string(
          colon == std::string_view::npos ? line : line.substr(colon + 2));
    }
  }
  connection.answered_.notify_all();
}
