#pragma once
// The meter's channels as the companion names them: the driver's numbering,
// the names on the command line, the columns of the records, the units and
// the meter's resolution. Every other file refers to a channel by its index
// here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

inline constexpr std::size_t kLabChannelCount = 3;
struct LabChannel {
  std::int32_t meterChannel;  // kChannelPh, kChannelMv, kChannelTemp
  std::string_view name;      // "ph", "mv", "temp"
  std::string_view column;    // "ph", "mv", "temp_c"
  std::string_view unit;      // "pH", "mV", "degC"
  int decimals;               // the meter's resolution: 2, 1, 1
};
extern const std::array<LabChannel, kLabChannelCount> kLabChannels;

// The indices of the channels in kLabChannels.
inline constexpr std::size_t kLabPh = 0, kLabMv = 1, kLabTemp = 2;

// Indexes into kLabChannels, in the order of kLabChannels.
using ChannelSet = std::vector<std::size_t>;

// One name, or "all" when `allowAll`. False for any other text.
bool ReadChannelName(std::string_view text, bool allowAll, ChannelSet& set);

// Comma-separated names, each at most once; kept in column order.
bool ReadChannelList(std::string_view text, ChannelSet& set);
