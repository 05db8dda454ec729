#include "lab/session/stability.h"

#include <algorithm>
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

bool IsStable(const StabilityWatch& watch) {
  if (!watch.covered) return false;
  // Readings are decimal: 7.03 - 7.02 is a hair above 0.01 in binary, and
  // must still count as a step of 0.01.
  double largest = 1;
  for (const auto& reading : watch.readings) {
    largest = std::max(largest, std::abs(reading.value));
  }
  return Spread(watch) <= watch.criterion.delta + 1e-9 * largest;
}
