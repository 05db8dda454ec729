#pragma once
// The readings of many meters from an MQTT broker: a subscription to the
// topics their sessions publish (PATTERN/reading, PATTERN/status and
// PATTERN/session), each message handed over as it comes, on the network's
// own thread. The connection is kept up, and made again after a loss.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lab/publish/broker_access.h"

// Its prefix is a pattern: "lab/+". Read with ReadBrokerAccess (--broker).
using SubscribeRequest = BrokerAccess;

class BrokerSubscription {
 public:
  virtual ~BrokerSubscription() = default;
  virtual bool Connected() const = 0;
  // Tries the first connection again when it failed at once (a broker not
  // yet started): the library tries again after a loss, but never after a
  // first attempt that failed. Called now and then from the command's
  // thread; nothing once one attempt got through.
  virtual void KeepTrying() = 0;
};

// Called on the network's thread for every message, whatever its size.
using BrokerMessageHandler =
    std::function<void(std::string_view topic, std::string_view payload)>;

struct StartedSubscription {
  std::unique_ptr<BrokerSubscription> subscription;  // none when Refused
  BrokerStart outcome = BrokerStart::Refused;
  std::string problem;  // why not Connected, as the end of a sentence
};

// Connects and waits a few seconds, or until a stop, for the broker's
// answer; subscribes on every connection.
StartedSubscription StartSubscription(const SubscribeRequest& request,
                                      BrokerMessageHandler handler,
                                      bool (*stopRequested)());
