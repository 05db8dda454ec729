#pragma once
// The companion's own values on its command line: durations and channel
// names (stability criteria are in lab/stability_criterion.h). Each reader
// returns false for a text it cannot take whole, so that the caller can name
// the text in its usage message.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using Duration = std::chrono::nanoseconds;

// "250ms", "2s", "1.5m", "1h", or plain seconds ("0.5"); never negative.
bool ReadDuration(std::string_view text, Duration& duration);

// A duration as it is written back in headers and messages: "250ms", "2s",
// "1.5m", "1h".
std::string DurationText(Duration duration);

// The meter's channels in the driver's numbering, with the names the
// command line, the columns and the messages use.
inline constexpr std::size_t kLabChannelCount = 3;
struct LabChannel {
  std::int32_t meterChannel;  // kChannelPh, kChannelMv, kChannelTemp
  std::string_view name;      // "ph", "mv", "temp"
  std::string_view column;    // "ph", "mv", "temp_c"
  std::string_view unit;      // "pH", "mV", "degC"
  int decimals;               // the meter's resolution: 2, 1, 1
};
extern const std::array<LabChannel, kLabChannelCount> kLabChannels;

// Indexes into kLabChannels, in the order of kLabChannels.
using ChannelSet = std::vector<std::size_t>;

// One name, or "all" when `allowAll`.
bool ReadChannelName(std::string_view text, bool allowAll, ChannelSet& set);

// Comma-separated names, each at most once; kept in column order.
bool ReadChannelList(std::string_view text, ChannelSet& set);
