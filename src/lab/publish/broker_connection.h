#pragma once
// One connection to an MQTT broker on libmosquitto, what the publisher and
// the subscriber share: the library's start, the client's settings (login,
// TLS, last will), a first connection tried again until one is made, the
// broker's first answer awaited, the TLS problems that only the library's
// log tells, and a clean close. The network loop runs on the library's own
// thread, which also calls the events.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lab/publish/broker_access.h"

struct mosquitto;

class BrokerConnection {
 public:
  // Each is called on the network thread, with no lock of the connection
  // held; any may be empty.
  struct Events {
    std::function<void()> connected;        // the broker took the login
    std::function<void()> disconnected;     // the connection was lost or closed
    std::function<void(int id)> published;  // a QoS 1 message acknowledged
    std::function<void(std::string_view topic, std::string_view payload)>
        message;
  };
  // A retained message the broker sends for this client when it goes
  // without saying goodbye.
  struct LastWill {
    std::string topic;
    std::string payload;
  };

  BrokerConnection(BrokerAccess access, std::optional<LastWill> will,
                   Events events);
  ~BrokerConnection();
  BrokerConnection(const BrokerConnection&) = delete;
  BrokerConnection& operator=(const BrokerConnection&) = delete;

  // Sets the client up and starts connecting; false with `problem` when
  // the library refuses the settings. A first attempt that fails at once
  // (a refused port, an unknown name) is no reason to stop: `problem` then
  // says why, and KeepTrying tries again.
  bool Open(std::string& problem);
  // Waits a few seconds, or until a stop, for the broker's first answer.
  BrokerStart AwaitAnswer(bool (*stopRequested)(), std::string& problem);
  // Tries the first connection again, at most once a second, while none
  // was made: the library reconnects after a loss, but never after a first
  // attempt that failed at once. Nothing once one got through.
  void KeepTrying();
  bool Connected() const { return connected_; }

  // A QoS 1 message; its id, or none when the library refused it. Without a
  // connection the library keeps it and sends it after reconnecting.
  std::optional<int> Publish(const std::string& topic, std::string_view payload,
                             bool retain);
  void Subscribe(const std::string& filter);
  // Says goodbye, waits a moment for it to leave (a connection closed
  // without it sets off the last will) and stops the network thread.
  void Close();

  const BrokerAccess& Access() const { return access_; }

 private:
  static void OnConnect(mosquitto*, void* self, int code);
  static void OnDisconnect(mosquitto*, void* self, int code);
  static void OnPublish(mosquitto*, void* self, int id);
  static void OnMessage(mosquitto*, void* self,
                        const struct mosquitto_message*);
  static void OnLog(mosquitto*, void* self, int level, const char* text);
  int StartConnecting();
  // Why a TLS handshake failed, most likely; called with mutex_ held.
  std::string LikelyTlsCause() const;

  BrokerAccess access_;
  std::optional<LastWill> will_;
  Events events_;
  mosquitto* client_ = nullptr;
  // Written by the command's thread only, before the network thread runs.
  std::atomic<bool> looping_{false};
  std::chrono::steady_clock::time_point lastAttempt_{};
  int firstError_ = 0;  // of the first connection attempt
  std::atomic<bool> connected_{false};

  std::mutex mutex_;  // guards what follows
  std::condition_variable answered_;
  std::optional<int> answer_;  // the first CONNACK's code
  std::string tlsProblem_;     // why the first failed handshake failed
};
