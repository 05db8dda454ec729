#include "lab/lab_arguments.h"

#include <cmath>

#include "driver/ph_meter.h"
#include "lab/number_text.h"
#include "lab/value_text.h"

using namespace std::chrono_literals;

const std::array<LabChannel, kLabChannelCount> kLabChannels = {{
    {kChannelPh, "ph", "ph", "pH", 2},
    {kChannelMv, "mv", "mv", "mV", 1},
    {kChannelTemp, "temp", "temp_c", "degC", 1},
}};

namespace {

// The whole text as a number that is not negative, not even "-0".
bool ReadAmount(std::string_view text, double& value) {
  if (!text.empty() && text.front() == '-') return false;
  return ReadNumber(text, value);
}

struct UnitScale {
  std::string_view suffix;
  double seconds;
};

// Longest suffix first, so that "ms" is not read as "m" after an "s".
constexpr UnitScale kUnits[] = {
    {"ms", 0.001}, {"s", 1}, {"m", 60}, {"h", 3600}};

}  // namespace

bool ReadDuration(std::string_view text, Duration& duration) {
  double seconds_per_unit = 1;
  for (const UnitScale& unit : kUnits) {
    if (text.size() > unit.suffix.size() && text.ends_with(unit.suffix)) {
      text.remove_suffix(unit.suffix.size());
      seconds_per_unit = unit.seconds;
      break;
    }
  }
  double amount = 0;
  if (!ReadAmount(text, amount)) return false;
  const double nanoseconds = std::round(amount * seconds_per_unit * 1e9);
  // A year is more than any session; the limit keeps the count in range.
  if (nanoseconds > 366.0 * 24 * 3600 * 1e9) return false;
  duration = Duration(static_cast<Duration::rep>(nanoseconds));
  return true;
}

std::string DurationText(Duration duration) {
  const auto count = duration.count();
  if (count % 3'600'000'000'000 == 0 && count != 0) {
    return std::to_string(count / 3'600'000'000'000) + "h";
  }
  if (count % 60'000'000'000 == 0 && count != 0) {
    return std::to_string(count / 60'000'000'000) + "m";
  }
  if (count % 1'000'000'000 == 0) {
    return std::to_string(count / 1'000'000'000) + "s";
  }
  if (count % 1'000'000 == 0) return std::to_string(count / 1'000'000) + "ms";
  return ShortestText(static_cast<double>(count) / 1e9) + "s";
}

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
