#include "lab/session/stability.h"

#include <algorithm>
#include <chrono>
#include <cmath>

void AddReading(StabilityWatch& watch, Duration at, double value) {
  watch.readings.push_back({at, value});
  // Keep the newest reading that is a whole window old, so that the window
  // is known to be covered, and none older.
  while (watch.readings.size() > 1 &&
         at - watch.readings[1].at >= watch.criterion.window) {
    watch.readings.pop_front();
    watch.covered = true;
  }
  if (at - watch.readings.front().at >= watch.criterion.window) {
    watch.covered = true;
  }
}

void AddGap(StabilityWatch& watch) {
  watch.readings.clear();
  watch.covered = false;
}

double Spread(const StabilityWatch& watch) {
  if (watch.readings.empty()) return 0;
  const auto [low, high] = std::minmax_element(
      watch.readings.begin(), watch.readings.end(),
      [](const auto& a, const auto& b) { return a.value < b.value; });
  return high->value - low->value;
}

double Drift(const StabilityWatch& watch) {
  const std::size_t count = watch.readings.size();
  if (count < 2) return 0;
  // Seconds from the first reading, and values from the first: small
  // numbers keep the sums exact enough for readings of 7.00 +- 0.01.
  const Duration origin = watch.readings.front().at;
  const double first = watch.readings.front().value;
  double meanTime = 0, meanValue = 0;
  for (const auto& reading : watch.readings) {
    meanTime += std::chrono::duration<double>(reading.at - origin).count();
    meanValue += reading.value - first;
  }
  meanTime /= static_cast<double>(count);
  meanValue /= static_cast<double>(count);
  double covariance = 0, variance = 0;
  for (const auto& reading : watch.readings) {
    const double time =
        std::chrono::duration<double>(reading.at - origin).count() - meanTime;
    covariance += time * (reading.value - first - meanValue);
    variance += time * time;
  }
  if (variance <= 0) return 0;
  const double windowSeconds =
      std::chrono::duration<double>(watch.criterion.window).count();
  return std::abs(covariance / variance) * windowSeconds;
}

bool IsStable(const StabilityWatch& watch) {
  if (!watch.covered) return false;
  // Readings are decimal: 7.03 - 7.02 is a hair above 0.01 in binary, and
  // must still count as a step of 0.01.
  double largest = 1;
  for (const auto& reading : watch.readings) {
    largest = std::max(largest, std::abs(reading.value));
  }
  const double slack = 1e-9 * largest;
  const double delta = watch.criterion.delta;
  return Drift(watch) <= delta + slack &&
         Spread(watch) <= delta + watch.resolution + slack;
}
