#include "lab/stable_wait.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "lab/lab_commands.h"
#include "lab/live_status.h"
#include "lab/meter_session.h"
#include "lab/stability.h"
#include "lab/value_text.h"
#include "platform/stop_signals.h"

namespace {

using Clock = std::chrono::steady_clock;

// As often as a stable read polls: enough readings for a short window.
constexpr auto kPollPace = std::chrono::milliseconds(100);

}  // namespace

std::optional<double> ReadingNow(std::size_t labChannel) {
  const ChannelMeasurement measured =
      MeasureChannel(kLabChannels[labChannel].meterChannel);
  if (measured.status != SampleStatus::Ok) return std::nullopt;
  return measured.value;
}

StableValues WaitUntilStable(const ChannelSet& channels,
                             const std::optional<StabilityCriterion>& criterion,
                             Duration timeout) {
  std::array<StabilityWatch, kLabChannelCount> watches;
  for (const std::size_t channel : channels) {
    watches[channel].criterion = CriterionFor(criterion, channel);
  }
  StableValues result;
  const Clock::time_point start = Clock::now();
  int unanswered = 0;  // queries in a row
  for (Clock::time_point next = start;; next += kPollPace) {
    std::this_thread::sleep_until(next);
    bool allStable = true;
    std::string progress;
    for (const std::size_t channel : channels) {
      const ChannelMeasurement measured =
          MeasureChannel(kLabChannels[channel].meterChannel);
      const bool answered = measured.status != SampleStatus::NoReply &&
                            measured.status != SampleStatus::Disconnected;
      unanswered = answered ? 0 : unanswered + 1;
      const std::optional<double> value =
          measured.status == SampleStatus::Ok
              ? std::optional<double>(measured.value)
              : std::nullopt;
      StabilityWatch& watch = watches[channel];
      if (value) {
        result.values[channel] = value;
        AddReading(watch, Clock::now() - start, *value);
      } else {
        AddGap(watch);
      }
      allStable = allStable && IsStable(watch);
      progress += fmt::format(
          "{} {} (spread {}/{})  ", kLabChannels[channel].name,
          value ? LocaleText(*value) : "-", LocaleText(Spread(watch)),
          LocaleText(watch.criterion.delta));
    }
    const Duration waited = Clock::now() - start;
    result.waitedSeconds = std::chrono::duration<double>(waited).count();
    if (allStable) {
      result.outcome = WaitOutcome::Stable;
      break;
    }
    if (unanswered >= kUnansweredQueriesLimit) {
      result.outcome = WaitOutcome::NotAnswering;
      break;
    }
    ShowStatusLine(
        progress + "waited " +
        WithLocalePoint(fmt::format("{:.1f}", result.waitedSeconds)) + " s");
    if (StopSignalled()) {
      result.outcome = WaitOutcome::Stopped;
      break;
    }
    if (waited >= timeout) break;
  }
  ClearStatusLine();
  return result;
}
