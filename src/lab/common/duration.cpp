#include "lab/common/duration.h"

#include <cmath>

#include "lab/common/number_text.h"
#include "lab/common/value_text.h"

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
