#include "lab/session/stable_wait.h"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "lab/common/exit_status.h"
#include "lab/common/live_status.h"
#include "lab/common/value_text.h"
#include "lab/session/stability_criterion.h"

ChannelWatches WatchesFor(const ChannelSet& channels,
                          const std::optional<StabilityCriterion>& criterion) {
  ChannelWatches watches;
  watches.channels = channels;
  for (const std::size_t channel : channels) {
    StabilityWatch& watch = watches.watches[channel];
    watch.criterion = CriterionFor(criterion, channel);
    watch.resolution = std::pow(10.0, -kLabChannels[channel].decimals);
  }
  return watches;
}

void NoteReading(ChannelWatches& watches, std::size_t labChannel, Duration at,
                 const std::optional<double>& value) {
  StabilityWatch& watch = watches.watches[labChannel];
  if (value) {
    AddReading(watch, at, *value);
  } else {
    AddGap(watch);
  }
}

bool AllStable(const ChannelWatches& watches) {
  for (const std::size_t channel : watches.channels) {
    if (!IsStable(watches.watches[channel])) return false;
  }
  return true;
}

std::optional<double> ReadingNow(Meter& meter, std::size_t labChannel) {
  const ChannelMeasurement measured =
      meter.Measure(kLabChannels[labChannel].meterChannel);
  if (measured.status != SampleStatus::Ok) return std::nullopt;
  return measured.value;
}

std::string WaitFailureText(const StableValues& waited, Duration timeout,
                            std::string_view subject) {
  return WaitFailureReason(waited, timeout, subject).text;
}

Reason WaitFailureReason(const StableValues& waited, Duration timeout,
                         std::string_view subject) {
  switch (waited.outcome) {
    case WaitOutcome::Stopped:
      return MakeReason("wait-stopped",
                        fmt::format("stopped before {}stable", subject));
    case WaitOutcome::Cancelled:
      return MakeReason("wait-cancelled",
                        fmt::format("cancelled before {}stable", subject));
    case WaitOutcome::NotAnswering:
      return MakeReason(
          "meter-not-answering",
          fmt::format(
              "the meter does not answer ({} queries in a row without a reply)",
              kUnansweredQueriesLimit),
          {{"queries", static_cast<double>(kUnansweredQueriesLimit)}});
    case WaitOutcome::Stable:
    case WaitOutcome::NotStable:
      break;
  }
  return MakeReason(
      "not-stable",
      fmt::format("{}not stable within {}", subject, DurationText(timeout)),
      {{"timeout_s", std::chrono::duration<double>(timeout).count()}});
}

namespace {

std::string ProgressText(const ChannelWatches& watches,
                         const StableValues& result, bool typed) {
  std::string progress;
  for (const std::size_t channel : watches.channels) {
    const auto& value = result.values[channel];
    progress +=
        fmt::format("{} {} (spread {}/{})  ", kLabChannels[channel].name,
                    value ? LocaleText(*value) : "-",
                    LocaleRoundedText(Spread(watches.watches[channel]),
                                      kLabChannels[channel].decimals),
                    LocaleText(watches.watches[channel].criterion.delta));
  }
  return progress + "waited " +
         WithLocalePoint(fmt::format("{:.1f}", result.waitedSeconds)) + " s" +
         (typed ? fmt::format("  ({} and Enter gives up)", kCancelWord) : "");
}

}  // namespace

StableValues WaitUntilStable(LabSession& session, const ChannelSet& channels,
                             const std::optional<StabilityCriterion>& criterion,
                             Duration timeout, Unanswered unanswered) {
  ChannelWatches watches = WatchesFor(channels, criterion);
  StableValues result;
  SessionClock& clock = session.clock;
  const Duration start = clock.Now();
  int unansweredInARow = 0;
  for (Duration next = start;; next += kStabilityPollPace) {
    clock.SleepUntil(next);
    for (const std::size_t channel : channels) {
      const ChannelMeasurement measured =
          session.meter.Measure(kLabChannels[channel].meterChannel);
      const bool answered = measured.status != SampleStatus::NoReply &&
                            measured.status != SampleStatus::Disconnected;
      unansweredInARow = answered ? 0 : unansweredInARow + 1;
      std::optional<double> value;
      if (measured.status == SampleStatus::Ok) {
        value = measured.value;
        result.values[channel] = value;
      } else {
        result.lastProblem = measured.status;
      }
      NoteReading(watches, channel, clock.Now() - start, value);
    }
    const Duration waited = clock.Now() - start;
    result.waitedSeconds = std::chrono::duration<double>(waited).count();
    for (const std::size_t channel : channels) {
      result.spreads[channel] = Spread(watches.watches[channel]);
    }
    if (AllStable(watches)) {
      result.outcome = WaitOutcome::Stable;
      break;
    }
    if (unanswered == Unanswered::EndsWait &&
        unansweredInARow >= kUnansweredQueriesLimit) {
      result.outcome = WaitOutcome::NotAnswering;
      break;
    }
    ShowStatusLine(ProgressText(watches, result, session.input.Interactive()));
    if (session.stopRequested()) {
      result.outcome = WaitOutcome::Stopped;
      break;
    }
    if (session.input.WaitCancelled()) {
      result.outcome = WaitOutcome::Cancelled;
      break;
    }
    if (waited >= timeout) break;
  }
  ClearStatusLine();
  return result;
}
