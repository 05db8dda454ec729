#include "lab/session_summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "lab/value_text.h"

void AddToStatistics(ChannelStatistics& statistics, double minutes,
                     double value) {
  if (statistics.count == 0) {
    statistics.minimum = statistics.maximum = value;
    statistics.firstValue = value;
  } else {
    statistics.minimum = std::min(statistics.minimum, value);
    statistics.maximum = std::max(statistics.maximum, value);
  }
  ++statistics.count;
  const double offset = value - statistics.firstValue;
  statistics.sumMinutes += minutes;
  statistics.sumValues += offset;
  statistics.sumMinutesSquared += minutes * minutes;
  statistics.sumProducts += minutes * offset;
}

std::optional<double> DriftPerMinute(const ChannelStatistics& statistics) {
  const auto n = static_cast<double>(statistics.count);
  const double spread = n * statistics.sumMinutesSquared -
                        statistics.sumMinutes * statistics.sumMinutes;
  if (statistics.count < 2 || !(spread > 0)) return std::nullopt;
  return (n * statistics.sumProducts -
          statistics.sumMinutes * statistics.sumValues) /
         spread;
}

namespace {

// Means and slopes are no readings: a few significant digits say enough.
std::string Rounded(double value) {
  return WithLocalePoint(fmt::format("{:.4g}", value));
}

}  // namespace

std::string SummaryText(const SessionSummary& summary,
                        const ChannelSet& channels, Duration elapsed) {
  std::string text = fmt::format(
      "phm210-lab: {} sample{} in {} s, {} gap{} ({} skipped, {} without a "
      "value)\n",
      summary.samples, summary.samples == 1 ? "" : "s",
      LocaleText(
          std::round(std::chrono::duration<double>(elapsed).count() * 10) / 10),
      summary.skipped + summary.failed,
      summary.skipped + summary.failed == 1 ? "" : "s", summary.skipped,
      summary.failed);
  for (const std::size_t channel : channels) {
    const ChannelStatistics& statistics = summary.channels[channel];
    const auto& name = kLabChannels[channel];
    if (statistics.count == 0) {
      text += fmt::format("  {}: no reading\n", name.name);
      continue;
    }
    text += fmt::format(
        "  {}: min {} mean {} max {} {}", name.name,
        LocaleText(statistics.minimum),
        Rounded(statistics.firstValue +
                statistics.sumValues / static_cast<double>(statistics.count)),
        LocaleText(statistics.maximum), name.unit);
    const auto drift = DriftPerMinute(statistics);
    text += drift ? ", drift " + Rounded(*drift) + " " +
                        std::string(name.unit) + "/min\n"
                  : "\n";
  }
  return text;
}
