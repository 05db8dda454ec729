#pragma once
// A session's readings on an MQTT broker: each sample from the spool to
// PREFIX/reading (QoS 1), leaving the spool when the broker acknowledges
// it; PREFIX/status "online" while the session lives and "offline" (also
// the broker's last will) after it; the session's facts retained at
// PREFIX/session; Home Assistant's discovery configs when asked for. The
// network runs on a thread of its own, so a slow broker never slows the
// samples.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lab/common/duration.h"
#include "lab/publish/broker_access.h"
#include "lab/publish/sample_spool.h"
#include "lab/session/channels.h"

// The broker, and where the samples wait for it.
struct PublishRequest : BrokerAccess {
  std::string spoolPath;  // empty: samples wait in memory only
  std::uint64_t spoolLimit = 0;
  bool haDiscovery = false;
  // How long the session's end goes on handing the waiting samples to a
  // broker that answers, or waiting for one that is away to come back.
  Duration drain = std::chrono::seconds(10);
};

class ReadingPublisher {
 public:
  virtual ~ReadingPublisher() = default;
  // The session's channels, for Home Assistant's discovery. The session's
  // facts go through the spool (SampleSpool::AddSession), ahead of its
  // samples: each is retained at PREFIX/session when its turn comes, and
  // after every reconnection the one of the samples then in line.
  virtual void SetChannels(const ChannelSet& channels) = 0;
  // Hands the spool's waiting samples to the network.
  virtual void Pump() = 0;
  virtual bool Connected() const = 0;
  // Says "offline", waits at most `wait` (less after a stop) for the spool
  // to empty, reconnecting meanwhile to a broker that comes back, and
  // disconnects.
  virtual void Finish(Duration wait, bool (*stopRequested)()) = 0;
};

struct StartedPublisher {
  std::unique_ptr<ReadingPublisher> publisher;  // none when Refused
  BrokerStart outcome = BrokerStart::Refused;
  std::string problem;  // why not Connected, as the end of a sentence
};

// Connects and waits a few seconds, or until a stop, for the broker's
// answer.
StartedPublisher StartPublisher(const PublishRequest& request,
                                SampleSpool& spool, bool (*stopRequested)());

// Home Assistant's discovery: the retained configs of the logged channels'
// sensors, topic and payload, and an empty payload (which removes the
// sensor) for each channel not logged.
struct DiscoveryConfig {
  std::string topic;
  std::string payload;
};
std::vector<DiscoveryConfig> DiscoveryConfigs(const std::string& prefix,
                                              const ChannelSet& channels);

// The publishing options as typed, before they are checked.
struct PublishOptions : BrokerOptions {
  std::string spoolPath;
  std::string spoolLimit;  // empty: a day of samples at the interval
  std::string drain = "10s";
  bool haDiscovery = false;
};

// The most samples a spool holds, whatever is asked: each is kept in
// memory too, about 200 bytes.
inline constexpr std::uint64_t kMostSpooledSamples = 1'000'000;

// Checks the options and reads the credentials as ReadBrokerAccess does
// (--publish), then the spool's. Returns why they are nonsense, as a
// message that starts with the option, or empty.
std::string ReadPublishOptions(const PublishOptions& options, Duration interval,
                               PublishRequest& request);
