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

#include "lab/publish/publish_target.h"
#include "lab/publish/reading_publisher.h"

struct SubscribeRequest {
  PublishTarget target;                  // its prefix is a pattern: "lab/+"
  std::string cafile;                    // empty: the system's authorities
  std::optional<BrokerAccount> account;  // none: anonymous
};

// The broker options as typed, before they are checked.
struct SubscribeOptions {
  std::string url;
  std::string cafile;
  std::string credentialsPath;  // empty: the environment's, or none
};

// Checks the options and reads the credentials as log --publish does.
// Returns why they are nonsense, as a message that starts with the option,
// or empty.
std::string ReadSubscribeOptions(const SubscribeOptions& options,
                                 SubscribeRequest& request);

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
  PublisherStart outcome = PublisherStart::Refused;
  std::string problem;  // why not Connected, as the end of a sentence
};

// Connects and waits a few seconds, or until a stop, for the broker's
// answer; subscribes on every connection.
StartedSubscription StartSubscription(const SubscribeRequest& request,
                                      BrokerMessageHandler handler,
                                      bool (*stopRequested)());
