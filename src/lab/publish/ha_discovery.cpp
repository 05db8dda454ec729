// Home Assistant's MQTT discovery for a session's channels: a sensor per
// channel, reading its key of PREFIX/reading and available while
// PREFIX/status says "online".

#include <algorithm>
#include <nlohmann/json.hpp>

#include "lab/publish/reading_publisher.h"

namespace {

struct SensorKind {
  const char* name;
  const char* unit;
  const char* deviceClass;  // nullptr: none (Home Assistant has none for pH)
};

// By index of kLabChannels: ph, mv, temp.
constexpr SensorKind kSensorKinds[kLabChannelCount] = {
    {"pH", "pH", nullptr},
    {"Potential", "mV", "voltage"},
    {"Temperature", "\u00b0C", "temperature"},
};

}  // namespace

std::vector<DiscoveryConfig> DiscoveryConfigs(const std::string& prefix,
                                              const ChannelSet& channels) {
  const std::string node = NodeIdOf(prefix);
  const nlohmann::json device = {
      {"identifiers", {"phm210_" + node}},
      {"name", "PHM210 " + prefix},
      {"model", "PHM210"},
      {"sw_version", "phm210-lab " PHM210_VERSION},
  };
  std::vector<DiscoveryConfig> configs;
  for (std::size_t channel = 0; channel < kLabChannelCount; ++channel) {
    const std::string key(kLabChannels[channel].column);
    const std::string topic =
        "homeassistant/sensor/" + node + "/" + key + "/config";
    // A channel an earlier session logged and this one does not: its
    // retained config would keep a sensor that never changes again. An
    // empty one removes it, from the broker and from Home Assistant.
    if (std::find(channels.begin(), channels.end(), channel) ==
        channels.end()) {
      configs.push_back({topic, ""});
      continue;
    }
    const SensorKind& kind = kSensorKinds[channel];
    nlohmann::json config = {
        {"name", kind.name},
        {"state_topic", prefix + "/reading"},
        {"value_template", "{{ value_json." + key + " }}"},
        {"unit_of_measurement", kind.unit},
        {"state_class", "measurement"},
        {"availability_topic", prefix + "/status"},
        {"payload_available", "online"},
        {"payload_not_available", "offline"},
        {"unique_id", "phm210_" + node + "_" + key},
        {"device", device},
    };
    if (kind.deviceClass != nullptr) config["device_class"] = kind.deviceClass;
    configs.push_back({topic, config.dump()});
  }
  return configs;
}
