#pragma once
// A real Mosquitto broker for a test, on a free port of 127.0.0.1 with its
// configuration in a scratch folder, and a subscriber that collects what it
// publishes.
//
//   if (!LocalBroker::Available()) GTEST_SKIP() << LocalBroker::Missing();
//   LocalBroker broker;
//   TopicWatcher watcher(broker.Port(), {"lab/#"});
//   ... phm210-lab log --publish broker.Url("lab") ...
//   watcher.WaitFor([](const auto& seen) { return seen.size() >= 3; });

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lab_session.h"
#include "scratch_files.h"

struct BrokerSettings {
  // A login the broker requires (made with mosquitto_passwd); empty: anyone.
  std::string username;
  std::string password;
  // Keeps subscriptions and queued messages across a restart, so that a
  // subscriber misses nothing while the broker is away.
  bool persistent = false;
  // A TLS listener with this certificate and key (PEM files); empty: plain.
  std::string certificate;
  std::string key;
};

class LocalBroker {
 public:
  explicit LocalBroker(const BrokerSettings& settings = {});
  ~LocalBroker();
  LocalBroker(const LocalBroker&) = delete;
  LocalBroker& operator=(const LocalBroker&) = delete;

  // Whether /usr/sbin/mosquitto (or PATH's) is there; why not, if not.
  static bool Available();
  static std::string Missing();

  int Port() const { return port_; }
  std::string Url(const std::string& prefix) const;  // mqtt://, or mqtts://
  // SIGTERM and its end; Start again on the same port.
  void Stop();
  void Start();
  // SIGSTOP and SIGCONT: a broker that hangs with its connections open.
  void Pause();
  void Resume();

 private:
  ScratchDirectory folder_{"broker"};
  int port_ = 0;
  bool tls_ = false;
  std::unique_ptr<BackgroundRun> run_;
};

struct SeenMessage {
  std::string topic;
  std::string payload;
  bool retained = false;
};

class TopicWatcher {
 public:
  using Seen = std::vector<SeenMessage>;
  // Subscribes (QoS 1) to `filters` and waits until the broker confirmed.
  // A `clientId` keeps the session across reconnections.
  TopicWatcher(int port, const std::vector<std::string>& filters,
               const std::string& clientId = "");
  ~TopicWatcher();
  TopicWatcher(const TopicWatcher&) = delete;
  TopicWatcher& operator=(const TopicWatcher&) = delete;

  // Waits until `done` holds for what was seen, at most `limit`; whether
  // it did.
  bool WaitFor(const std::function<bool(const Seen&)>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(20));
  Seen Messages() const;
  // Publishes a message (QoS 1, not retained) as this watcher's client.
  void Publish(const std::string& topic, const std::string& payload);
  // The payloads seen on one topic, in order.
  std::vector<std::string> Payloads(const std::string& topic) const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The retained messages under `filter` now, as a fresh subscriber sees them.
TopicWatcher::Seen RetainedMessages(int port, const std::string& filter);
