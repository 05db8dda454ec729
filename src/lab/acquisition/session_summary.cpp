#include "lab/acquisition/session_summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "lab/common/value_text.h"

void AddToStatistics(ChannelStatistics& statistics, double minutes,
                     double value) {
  if (statistics.count == 0) {
    statistics.minimum = statistics.maximum = value;
    statistics.firstValue = value;
    statistics.firstMinutes = minutes;
  } else {
    statistics.minimum = std::min(statistics.minimum, value);
    statistics.maximum = std::max(statistics.maximum, value);
  }
  ++statistics.count;
  statistics.lastMinutes = minutes;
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
  if (statistics.count < 2 || !(spread > 0) ||
      !(statistics.lastMinutes - statistics.firstMinutes >=
        kLeastDriftMinutes)) {
    return std::nullopt;
  }
  return (n * statistics.sumProducts -
          statistics.sumMinutes * statistics.sumValues) /
         spread;
}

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
        LocaleRoundedText(
            statistics.firstValue +
                statistics.sumValues / static_cast<double>(statistics.count),
            name.decimals),
        LocaleText(statistics.maximum), name.unit);
    const auto drift = DriftPerMinute(statistics);
    // A drift per minute finer than the resolution still adds up over a
    // session: one more place.
    text += drift ? ", drift " + LocaleRoundedText(*drift, name.decimals + 1) +
                        " " + std::string(name.unit) + "/min\n"
                  : "\n";
  }
  return text;
}
