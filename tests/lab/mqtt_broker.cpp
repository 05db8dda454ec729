#include "mqtt_broker.h"

#include <arpa/inet.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "run_program.h"

namespace {

std::string BrokerProgram() {
  if (access("/usr/sbin/mosquitto", X_OK) == 0) return "/usr/sbin/mosquitto";
  return ProgramOnPath("mosquitto").value_or("");
}

// A port that was free a moment ago, drawn at random below the range the
// system hands out to outgoing connections and to port 0: many suites start
// brokers at once, and a port the system hands out is soon someone else's
// (a client's, or another suite's broker's), where a drawn one stays ours.
int FreePort() {
  static std::mt19937 draw(
      static_cast<unsigned>(getpid()) ^
      static_cast<unsigned>(
          std::chrono::steady_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<int> ports(20000, 32000);
  for (int tries = 0; tries < 100; ++tries) {
    const int port = ports(draw);
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    if (probe < 0) break;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool free =
        bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    if (free) return port;
  }
  throw std::runtime_error("no free port");
}

bool Accepts(int port) {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool accepted = connect(probe, reinterpret_cast<sockaddr*>(&address),
                                sizeof address) == 0;
  close(probe);
  return accepted;
}

struct Library {
  Library() { mosquitto_lib_init(); }
};

}  // namespace

bool LocalBroker::Available() { return !BrokerProgram().empty(); }

std::string LocalBroker::Missing() {
  return "mosquitto is not installed (Debian's mosquitto package)";
}

LocalBroker::LocalBroker(const BrokerSettings& settings) : port_(FreePort()) {
  std::ofstream config(folder_ / "mosquitto.conf");
  config << "listener " << port_ << " 127.0.0.1\n";
  if (!settings.certificate.empty()) {
    tls_ = true;
    config << "certfile " << settings.certificate << "\nkeyfile "
           << settings.key << "\n";
  }
  // As root (CI) Mosquitto would drop to a user "mosquitto" that may not
  // read this folder; any other user runs it as itself.
  config << "user root\n";
  if (settings.username.empty()) {
    config << "allow_anonymous true\n";
  } else {
    RunOptions make;
    make.arguments = {"-c", "-b", folder_ / "passwords", settings.username,
                      settings.password};
    const RunResult made = RunProgram(
        ProgramOnPath("mosquitto_passwd").value_or("/usr/bin/mosquitto_passwd"),
        make);
    if (made.exitStatus != 0) throw std::runtime_error("mosquitto_passwd");
    config << "allow_anonymous false\npassword_file " << (folder_ / "passwords")
           << "\n";
  }
  if (settings.persistent) {
    config << "persistence true\npersistence_location " << folder_.Path()
           << "/\n";
  } else {
    config << "persistence false\n";
  }
  config.close();
  Start();
}

LocalBroker::~LocalBroker() { Stop(); }

std::string LocalBroker::Url(const std::string& prefix) const {
  return (tls_ ? "mqtts://127.0.0.1:" : "mqtt://127.0.0.1:") +
         std::to_string(port_) + "/" + prefix;
}

void LocalBroker::Start() {
  run_ = std::make_unique<BackgroundRun>(
      BrokerProgram(),
      std::vector<std::string>{"-c", folder_ / "mosquitto.conf"});
  for (int tries = 0; tries < 500; ++tries) {
    // Another program's listener on the port is not this broker.
    if (run_->Errors().find("already in use") != std::string::npos) break;
    if (Accepts(port_)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("mosquitto did not start on port " +
                           std::to_string(port_) + ": " + run_->Errors());
}

void LocalBroker::Stop() {
  if (!run_) return;
  run_->Signal(SIGTERM);
  run_->Wait();
  run_.reset();
}

void LocalBroker::Pause() {
  if (run_) run_->Signal(SIGSTOP);
}

void LocalBroker::Resume() {
  if (run_) run_->Signal(SIGCONT);
}

struct TopicWatcher::State {
  Library library;
  mosquitto* client = nullptr;
  mutable std::mutex mutex;
  std::condition_variable changed;
  Seen seen;
  std::vector<std::string> filters;
  bool subscribed = false;
};

namespace {

void OnConnect(mosquitto* client, void* data, int code) {
  auto* state = static_cast<TopicWatcher::State*>(data);
  if (code != 0) return;
  for (const std::string& filter : state->filters) {
    mosquitto_subscribe(client, nullptr, filter.c_str(), 1);
  }
}

void OnSubscribe(mosquitto*, void* data, int, int, const int*) {
  auto* state = static_cast<TopicWatcher::State*>(data);
  std::lock_guard lock(state->mutex);
  state->subscribed = true;
  state->changed.notify_all();
}

void OnMessage(mosquitto*, void* data, const mosquitto_message* message) {
  auto* state = static_cast<TopicWatcher::State*>(data);
  std::lock_guard lock(state->mutex);
  state->seen.push_back(
      {message->topic,
       std::string(static_cast<const char*>(message->payload),
                   static_cast<std::size_t>(message->payloadlen)),
       message->retain});
  state->changed.notify_all();
}

}  // namespace

TopicWatcher::TopicWatcher(int port, const std::vector<std::string>& filters,
                           const std::string& clientId)
    : state_(std::make_unique<State>()) {
  state_->filters = filters;
  state_->client = mosquitto_new(clientId.empty() ? nullptr : clientId.c_str(),
                                 clientId.empty(), state_.get());
  mosquitto_connect_callback_set(state_->client, OnConnect);
  mosquitto_subscribe_callback_set(state_->client, OnSubscribe);
  mosquitto_message_callback_set(state_->client, OnMessage);
  mosquitto_reconnect_delay_set(state_->client, 1, 1, false);
  if (mosquitto_connect(state_->client, "127.0.0.1", port, 30) !=
          MOSQ_ERR_SUCCESS ||
      mosquitto_loop_start(state_->client) != MOSQ_ERR_SUCCESS) {
    throw std::runtime_error("the watcher cannot connect");
  }
  std::unique_lock lock(state_->mutex);
  if (!state_->changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return state_->subscribed; })) {
    throw std::runtime_error("the watcher could not subscribe");
  }
}

TopicWatcher::~TopicWatcher() {
  mosquitto_disconnect(state_->client);
  mosquitto_loop_stop(state_->client, false);
  mosquitto_destroy(state_->client);
}

bool TopicWatcher::WaitFor(const std::function<bool(const Seen&)>& done,
                           std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit,
                                  [&] { return done(state_->seen); });
}

TopicWatcher::Seen TopicWatcher::Messages() const {
  std::lock_guard lock(state_->mutex);
  return state_->seen;
}

std::vector<std::string> TopicWatcher::Payloads(
    const std::string& topic) const {
  std::vector<std::string> payloads;
  for (const SeenMessage& message : Messages()) {
    if (message.topic == topic) payloads.push_back(message.payload);
  }
  return payloads;
}

void TopicWatcher::Publish(const std::string& topic,
                           const std::string& payload) {
  if (mosquitto_publish(state_->client, nullptr, topic.c_str(),
                        static_cast<int>(payload.size()), payload.data(), 1,
                        false) != MOSQ_ERR_SUCCESS) {
    throw std::runtime_error("the watcher cannot publish on " + topic);
  }
}

TopicWatcher::Seen RetainedMessages(int port, const std::string& filter) {
  TopicWatcher watcher(port, {filter});
  // The broker sends a subscription's retained messages as it takes the
  // subscription, before it takes anything the client publishes after the
  // confirmation: a message of its own that comes back through the filter
  // arrives after the last retained one.
  if (filter != "#" && !filter.ends_with("/#")) {
    throw std::runtime_error("RetainedMessages: " + filter +
                             " ends in no /#, so no message of the "
                             "watcher's own could mark the end");
  }
  std::string end = filter;
  end.pop_back();
  end += "phm210-test-end-of-retained";
  watcher.Publish(end, "");
  const auto ended = [&](const TopicWatcher::Seen& seen) {
    return std::any_of(seen.begin(), seen.end(),
                       [&](const SeenMessage& m) { return m.topic == end; });
  };
  if (!watcher.WaitFor(ended)) {
    throw std::runtime_error("RetainedMessages: the broker did not send " +
                             end + " back through " + filter + " within 20 s");
  }
  TopicWatcher::Seen retained;
  for (const SeenMessage& message : watcher.Messages()) {
    if (message.topic == end) break;
    retained.push_back(message);
  }
  return retained;
}
