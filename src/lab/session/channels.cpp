#include "lab/session/channels.h"

#include "driver/ph_meter.h"

const std::array<LabChannel, kLabChannelCount> kLabChannels = {{
    {kChannelPh, "ph", "ph", "pH", 2},
    {kChannelMv, "mv", "mv", "mV", 1},
    {kChannelTemp, "temp", "temp_c", "degC", 1},
}};

bool ReadChannelName(std::string_view text, bool allowAll, ChannelSet& set) {
  if (allowAll && text == "all") {
    set = {0, 1, 2};
    return true;
  }
  for (std::size_t i = 0; i < kLabChannels.size(); ++i) {
    if (kLabChannels[i].name == text) {
      set = {i};
      return true;
    }
  }
  return false;
}

bool ReadChannelList(std::string_view text, ChannelSet& set) {
  std::array<bool, kLabChannelCount> named{};
  for (;;) {
    const std::size_t comma = text.find(',');
    ChannelSet one;
    if (!ReadChannelName(text.substr(0, comma), false, one)) return false;
    if (named[one.front()]) return false;
    named[one.front()] = true;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  set.clear();
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (named[i]) set.push_back(i);
  }
  return true;
}
