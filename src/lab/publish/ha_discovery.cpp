// Home Assistant's MQTT discovery for a session's channels: a sensor per
// channel, reading its key of PREFIX/reading and available while
// PREFIX/status says "online".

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
  for (const std::size_t channel : channels) {
    const std::string key(kLabChannels[channel].column);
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
    configs.push_back({"homeassistant/sensor/" + node + "/" + key + "/config",
                       config.dump()});
  }
  return configs;
}
