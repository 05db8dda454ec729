// read: one value per channel, at once or once it is stable.

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

#include "lab/json_fields.h"
#include "lab/lab_commands.h"
#include "lab/live_status.h"
#include "lab/meter_session.h"
#include "lab/row_output.h"
#include "lab/stability.h"
#include "lab/value_text.h"
#include "platform/stop_signals.h"

namespace {

using Clock = std::chrono::steady_clock;
using Values = std::array<double, kLabChannelCount>;

// A stable reading needs a window of readings; this many a second are
// plenty and leave the line idle most of the time.
constexpr auto kStablePace = std::chrono::milliseconds(200);

std::string ResultText(const ReadRequest& request, const Values& values) {
  std::string text;
  switch (request.format) {
    case ReadFormat::Text:
      if (request.channels.size() == 1) {
        return LocaleText(values[request.channels.front()]) + "\n";
      }
      for (const std::size_t channel : request.channels) {
        text += fmt::format("{} {}\n", kLabChannels[channel].name,
                            LocaleText(values[channel]));
      }
      return text;
    case ReadFormat::Csv: {
      std::string columns;
      for (const std::size_t channel : request.channels) {
        columns += (columns.empty() ? "" : ",");
        columns += kLabChannels[channel].column;
        text += (text.empty() ? "" : ",") + ShortestText(values[channel]);
      }
      return columns + "\n" + text + "\n";
    }
    case ReadFormat::Json: {
      JsonFields object;
      for (const std::size_t channel : request.channels) {
        AddNumber(object, kLabChannels[channel].column, values[channel]);
      }
      return ObjectText(object) + "\n";
    }
  }
  return text;
}

int PrintResult(const ReadRequest& request, const Values& values) {
  RowOutput output = StandardOutputRows();
  std::string error;
  if (!WriteWhole(output, ResultText(request, values), error)) {
    Message("cannot write the reading on standard output");
    return kExitOutputFailed;
  }
  return kExitDone;
}

int ReadOnce(const ReadRequest& request) {
  Values values{};
  for (const std::size_t channel : request.channels) {
    const ChannelMeasurement measured =
        MeasureChannel(kLabChannels[channel].meterChannel);
    if (measured.status != SampleStatus::Ok) {
      Message(fmt::format("no usable reading of {} on {}: {}",
                          kLabChannels[channel].name, request.port,
                          StatusWord(measured.status)));
      return kExitNoReading;
    }
    values[channel] = measured.value;
  }
  return PrintResult(request, values);
}

int ReadStable(const ReadRequest& request) {
  std::array<StabilityWatch, kLabChannelCount> watches;
  for (const std::size_t channel : request.channels) {
    watches[channel].criterion = CriterionFor(request.criterion, channel);
  }
  Values values{};
  std::array<bool, kLabChannelCount> seen{};
  std::string lastProblem = "no reply";
  const Clock::time_point start = Clock::now();
  for (Clock::time_point next = start;; next += kStablePace) {
    std::this_thread::sleep_until(next);
    bool allStable = true;
    std::string progress;
    for (const std::size_t channel : request.channels) {
      const ChannelMeasurement measured =
          MeasureChannel(kLabChannels[channel].meterChannel);
      const Duration at = Clock::now() - start;
      StabilityWatch& watch = watches[channel];
      if (measured.status == SampleStatus::Ok) {
        values[channel] = measured.value;
        seen[channel] = true;
        AddReading(watch, at, measured.value);
      } else {
        lastProblem = StatusWord(measured.status);
        AddGap(watch);
      }
      allStable = allStable && IsStable(watch);
      progress += fmt::format(
          "{} {} (spread {}/{})  ", kLabChannels[channel].name,
          seen[channel] ? LocaleText(values[channel]) : "-",
          LocaleRoundedText(Spread(watch), kLabChannels[channel].decimals),
          LocaleText(watch.criterion.delta));
    }
    const Duration waited = Clock::now() - start;
    const double waitedSeconds = std::chrono::duration<double>(waited).count();
    if (allStable) {
      ClearStatusLine();
      return PrintResult(request, values);
    }
    ShowStatusLine(progress + "waited " +
                   WithLocalePoint(fmt::format("{:.1f}", waitedSeconds)) +
                   " s");
    // Ctrl-C ends the wait as the time limit would.
    if (waited >= request.timeout || StopSignalled()) break;
  }
  std::string last;
  for (const std::size_t channel : request.channels) {
    if (!seen[channel]) {
      Message(fmt::format("no usable reading of {} on {} within {}: {}",
                          kLabChannels[channel].name, request.port,
                          DurationText(request.timeout), lastProblem));
      return kExitNoReading;
    }
    last += fmt::format(" {} {} (spread {})", kLabChannels[channel].name,
                        LocaleText(values[channel]),
                        LocaleRoundedText(Spread(watches[channel]),
                                          kLabChannels[channel].decimals));
  }
  Message(std::string(StopSignalled() ? "stopped before stable"
                                      : "not stable within " +
                                            DurationText(request.timeout)) +
          "; last" + last);
  return kExitNotStable;
}

}  // namespace

StabilityCriterion CriterionFor(const std::optional<StabilityCriterion>& asked,
                                std::size_t channel) {
  return asked ? *asked : DefaultCriterion(channel);
}

int RunRead(const ReadRequest& request) {
  // Also makes a closed pipe a failed write (status 4) rather than a death.
  CatchStopSignals();
  if (!StartMeterSession(request.port)) {
    EndMeterSession();
    Message(fmt::format("no reading: the port {} {}", request.port,
                        MeterPortProblem(request.port)));
    return kExitNoReading;
  }
  const int status = request.stable ? ReadStable(request) : ReadOnce(request);
  EndMeterSession();
  return status;
}
