// read: one value per channel, at once or once it is stable.

#include "lab/acquisition/read_command.h"

#include <fmt/format.h>

#include <array>
#include <cstdio>

#include "lab/common/exit_status.h"
#include "lab/common/json_fields.h"
#include "lab/common/live_status.h"
#include "lab/common/row_output.h"
#include "lab/common/value_text.h"
#include "lab/session/meter.h"
#include "lab/session/stability_criterion.h"
#include "lab/session/stable_wait.h"
#include "platform/stop_signals.h"

namespace {

using Values = std::array<double, kLabChannelCount>;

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

int ReadOnce(const ReadRequest& request, Meter& meter) {
  Values values{};
  for (const std::size_t channel : request.channels) {
    const ChannelMeasurement measured =
        meter.Measure(kLabChannels[channel].meterChannel);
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

int ReadStable(const ReadRequest& request, LabSession& session) {
  // A meter that does not answer may yet answer before the time limit: a
  // read waits for it as long as it was told to.
  const StableValues waited =
      WaitUntilStable(session, request.channels, request.criterion,
                      request.timeout, Unanswered::WaitOn);
  if (waited.outcome == WaitOutcome::Stable) {
    Values values{};
    for (const std::size_t channel : request.channels) {
      values[channel] = *waited.values[channel];
    }
    return PrintResult(request, values);
  }
  const std::string lastProblem =
      waited.lastProblem ? std::string(StatusWord(*waited.lastProblem))
                         : "no reply";
  std::string last;
  for (const std::size_t channel : request.channels) {
    if (!waited.values[channel]) {
      Message(fmt::format("no usable reading of {} on {} within {}: {}",
                          kLabChannels[channel].name, request.port,
                          DurationText(request.timeout), lastProblem));
      return kExitNoReading;
    }
    last += fmt::format(" {} {} (spread {})", kLabChannels[channel].name,
                        LocaleText(*waited.values[channel]),
                        LocaleRoundedText(waited.spreads[channel],
                                          kLabChannels[channel].decimals));
  }
  // Ctrl-C, or giving up at the terminal, ends the wait as the time limit
  // would.
  Message(WaitFailureText(waited, request.timeout, "") + "; last" + last);
  return kExitNotStable;
}

}  // namespace

int RunRead(const ReadRequest& request, LabSession& session) {
  Meter& meter = session.meter;
  if (!meter.Start()) {
    meter.End();
    Message(fmt::format("no reading: the port {} {}", request.port,
                        meter.PortProblem()));
    return kExitNoReading;
  }
  const int status =
      request.stable ? ReadStable(request, session) : ReadOnce(request, meter);
  meter.End();
  return status;
}
