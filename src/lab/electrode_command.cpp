// electrode: the stable mV and temperature in each buffer, then the slope,
// the offset and whether the electrode is still good.

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "lab/electrode_check.h"
#include "lab/json_fields.h"
#include "lab/lab_commands.h"
#include "lab/live_status.h"
#include "lab/log_format.h"
#include "lab/meter_session.h"
#include "lab/row_output.h"
#include "lab/stable_wait.h"
#include "lab/value_text.h"
#include "platform/stop_signals.h"
#include "platform/terminal.h"

namespace {

constexpr std::size_t kMv = 1, kTemp = 2;  // in kLabChannels

constexpr const char* kHistoryColumns =
    "time,buffers,slope_mv_per_ph,slope_percent,offset_mv,temp_c,verdict\n";

// Results are shown to the precision the meter's readings carry.
double Rounded(double value, double step) {
  return std::round(value / step) * step;
}

struct Results {
  double slope, percent, offset, temperature;
};

Results RoundedResults(const ElectrodeHealth& health) {
  return {Rounded(health.slopeMvPerPh, 0.01), Rounded(health.slopePercent, 0.1),
          Rounded(health.offsetMv, 0.1), Rounded(health.temperatureC, 0.1)};
}

std::string JsonResult(const ElectrodeHealth& health,
                       const std::vector<BufferReading>& readings) {
  const Results shown = RoundedResults(health);
  std::vector<JsonFields> buffers;
  for (const BufferReading& reading : readings) {
    JsonFields& object = buffers.emplace_back();
    AddNumber(object, "ph", reading.ph);
    AddNumber(object, "mv", reading.mv);
    AddNumber(object, "temp_c", reading.temperatureC);
  }
  JsonFields result;
  AddNumber(result, "slope_mv_per_ph", shown.slope);
  AddNumber(result, "slope_percent", shown.percent);
  AddNumber(result, "offset_mv", shown.offset);
  AddNumber(result, "temperature_c", shown.temperature);
  AddText(result, "verdict", VerdictWord(health.verdict));
  AddObjectList(result, "buffers", buffers);
  return ObjectText(result) + "\n";
}

std::string TextResult(const ElectrodeHealth& health) {
  return WithLocalePoint(fmt::format(
      "slope: {:.2f} mV/pH, {:.1f} % of {:.2f} at {:.1f} degC\n"
      "offset: {:.1f} mV at pH 7\n"
      "verdict: {}\n",
      health.slopeMvPerPh, health.slopePercent, health.nernstMvPerPh,
      health.temperatureC, health.offsetMv, VerdictWord(health.verdict)));
}

std::string HistoryRow(const ElectrodeHealth& health,
                       const std::vector<BufferReading>& readings) {
  const Results shown = RoundedResults(health);
  std::string buffers;
  for (const BufferReading& reading : readings) {
    buffers += (buffers.empty() ? "" : ";") + ShortestText(reading.ph);
  }
  return fmt::format("{},{},{},{},{},{},{}\n",
                     LocalTimestamp(std::chrono::system_clock::now()), buffers,
                     ShortestText(shown.slope), ShortestText(shown.percent),
                     ShortestText(shown.offset),
                     ShortestText(shown.temperature),
                     VerdictWord(health.verdict));
}

int AppendHistory(const std::string& path, const std::string& row) {
  RowOutput output;
  std::string error;
  if (OpenRowFile(path, true, output, error) != OpenOutcome::Opened) {
    Message(fmt::format("cannot write the history {}: {}", path, error));
    return kExitOutputFailed;
  }
  const std::string text =
      (OutputIsEmpty(output) ? std::string(kHistoryColumns) : "") + row;
  const bool written = WriteWhole(output, text, error);
  CloseRowOutput(output);
  if (!written) {
    Message(fmt::format("cannot write the history {}: {}", path, error));
    return kExitOutputFailed;
  }
  return kExitDone;
}

// False at the end of the input.
bool AwaitBuffer(bool interactive, double ph) {
  if (interactive) {
    std::fputs(WithLocalePoint(fmt::format("put the electrode in the pH {} "
                                           "buffer, then press Enter: ",
                                           ShortestText(ph)))
                   .c_str(),
               stderr);
    std::fflush(stderr);
  }
  std::string line;
  return static_cast<bool>(std::getline(std::cin, line));
}

}  // namespace

int RunElectrode(const ElectrodeRequest& request) {
  if (request.buffers.size() < 2) {
    Message(
        "electrode: a slope needs at least two buffers, e.g. --buffers "
        "4.01,7.00,10.01");
    return kExitUsage;
  }
  CatchStopSignals();
  if (!StartMeterSession(request.port)) {
    Message(fmt::format("cannot open the meter's port {}", request.port));
    return kExitNoReading;
  }
  const bool interactive = StandardInputIsTerminal();
  std::vector<BufferReading> readings;
  int status = kExitDone;
  for (const double ph : request.buffers) {
    if (!AwaitBuffer(interactive, ph)) {
      Message(fmt::format("the input ended before the pH {} buffer",
                          LocaleText(ph)));
      break;
    }
    const StableValues waited =
        WaitUntilStable({kMv, kTemp}, request.criterion, request.timeout);
    if (waited.outcome != WaitOutcome::Stable) {
      Message(fmt::format(
          "pH {} buffer: {}", LocaleText(ph),
          waited.outcome == WaitOutcome::Stopped
              ? "stopped before stable"
              : "not stable within " + DurationText(request.timeout)));
      status = kExitNotStable;
      break;
    }
    readings.push_back({ph, *waited.values[kMv], *waited.values[kTemp]});
    Message(WithLocalePoint(fmt::format(
        "pH {} buffer: {} mV at {} degC (waited {:.1f} s)", ShortestText(ph),
        ShortestText(readings.back().mv),
        ShortestText(readings.back().temperatureC), waited.waitedSeconds)));
  }
  EndMeterSession();
  if (status != kExitDone) return status;
  if (readings.size() < 2) {
    Message("electrode: fewer than two buffers were read; no slope");
    return kExitUsage;
  }
  const ElectrodeHealth health = CheckElectrode(readings);
  if (!request.logPath.empty()) {
    status = AppendHistory(request.logPath, HistoryRow(health, readings));
  }
  RowOutput out = StandardOutputRows();
  std::string error;
  const std::string text = request.format == SummaryFormat::Json
                               ? JsonResult(health, readings)
                               : TextResult(health);
  if (!WriteWhole(out, text, error)) {
    Message(
        fmt::format("cannot write the result on standard output: {}", error));
    return kExitOutputFailed;
  }
  return status;
}
