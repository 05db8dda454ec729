#pragma once
// What a session saw, for the summary at its end: samples, gaps, and per
// channel the lowest, mean and highest reading and the drift per minute.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "lab/common/duration.h"
#include "lab/session/channels.h"

struct ChannelStatistics {
  std::uint64_t count = 0;
  double minimum = 0;
  double maximum = 0;
  // Sums for the mean and the least-squares line of value over minutes,
  // the values taken from the first one, so that a steady channel sums
  // exact zeros and shows no drift of rounding noise.
  double firstValue = 0;
  double firstMinutes = 0;  // when the first and the last reading came
  double lastMinutes = 0;
  double sumMinutes = 0;
  double sumValues = 0;
  double sumMinutesSquared = 0;
  double sumProducts = 0;
};

struct SessionSummary {
  std::uint64_t samples = 0;  // rows written
  std::uint64_t skipped = 0;  // samples overrun by a slow one
  std::uint64_t failed = 0;   // rows without every value
  std::array<ChannelStatistics, kLabChannelCount> channels;
};

void AddToStatistics(ChannelStatistics& statistics, double minutes,
                     double value);

// Readings over a shorter time say nothing of a drift: the electrode's
// noise divided by seconds would look like one.
inline constexpr double kLeastDriftMinutes = 1;

// The slope of the least-squares line, per minute; none for readings that
// span less than kLeastDriftMinutes.
std::optional<double> DriftPerMinute(const ChannelStatistics& statistics);

// The lines for standard error, each ended; decimal points of the locale,
// means and drifts rounded to the channel's resolution.
std::string SummaryText(const SessionSummary& summary,
                        const ChannelSet& channels, Duration elapsed);
