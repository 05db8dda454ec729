// electrode: the stable mV and temperature in each buffer, then the slope,
// the offset and whether the electrode is still good.

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "lab/electrode_check.h"
#include "lab/input_lines.h"
#include "lab/json_fields.h"
#include "lab/lab_commands.h"
#include "lab/live_status.h"
#include "lab/log_format.h"
#include "lab/row_output.h"
#include "lab/stable_wait.h"
#include "lab/value_text.h"
#include "platform/stop_signals.h"
#include "platform/terminal.h"

namespace {

constexpr std::size_t kMv = 1, kTemp = 2;  // in kLabChannels

constexpr const char* kHistoryColumns =
    "time,buffers,slope_mv_per_ph,slope_percent,offset_mv,temp_c,verdict\n";

// Results are shown to the precision the meter's readings carry. The
// division by a whole power of ten gives the double nearest the decimal
// (0.6), where a multiplication by 0.1 would not (0.6000000000000001).
double Rounded(double value, double perUnit) {
  return std::round(value * perUnit) / perUnit;
}

struct Results {
  double slope, percent, offset, temperature;
};

// The buffers left out, and why, for the messages, the result and the
// history: "pH 7 (not stable within 1 min)".
struct MissingBuffer {
  double ph;
  std::string why;
};

Results RoundedResults(const ElectrodeHealth& health) {
  return {Rounded(health.slopeMvPerPh, 100), Rounded(health.slopePercent, 10),
          Rounded(health.offsetMv, 10), Rounded(health.temperatureC, 10)};
}

std::string JsonResult(const ElectrodeHealth& health,
                       const std::vector<BufferReading>& readings,
                       const std::vector<MissingBuffer>& missing) {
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
  std::vector<JsonFields> leftOut;
  for (const MissingBuffer& buffer : missing) {
    JsonFields& object = leftOut.emplace_back();
    AddNumber(object, "ph", buffer.ph);
    AddText(object, "reason", buffer.why);
  }
  AddObjectList(result, "left_out", leftOut);
  return ObjectText(result) + "\n";
}

// A number to `decimals` places, with the locale's decimal point: each
// number of a message on its own, as a text of several has several points.
std::string Fixed(double value, int decimals) {
  return WithLocalePoint(fmt::format("{:.{}f}", value, decimals));
}

std::string TextResult(const ElectrodeHealth& health) {
  return fmt::format(
      "slope: {} mV/pH, {} % of {} at {} degC\n"
      "offset: {} mV at pH 7\n"
      "verdict: {}\n",
      Fixed(health.slopeMvPerPh, 2), Fixed(health.slopePercent, 1),
      Fixed(health.nernstMvPerPh, 2), Fixed(health.temperatureC, 1),
      Fixed(health.offsetMv, 1), VerdictWord(health.verdict));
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

// The history is opened before the first buffer, so that one that cannot be
// written is known before the check rather than after it.
int OpenHistory(const std::string& path, RowOutput& history) {
  if (path.empty()) return kExitDone;
  std::string error;
  if (OpenRowFile(path, true, history, error) != OpenOutcome::Opened) {
    Message(fmt::format("cannot write the history {}: {}", path, error));
    return kExitOutputFailed;
  }
  return kExitDone;
}

int AppendHistory(RowOutput& history, const std::string& row) {
  const std::string text =
      (OutputIsEmpty(history) ? std::string(kHistoryColumns) : "") + row;
  std::string error;
  if (!WriteWhole(history, text, error)) {
    Message(
        fmt::format("cannot write the history {}: {}", history.name, error));
    return kExitOutputFailed;
  }
  return kExitDone;
}

std::string MissingText(const std::vector<MissingBuffer>& missing) {
  std::string text;
  for (const MissingBuffer& buffer : missing) {
    text += (text.empty() ? "" : ", ") +
            fmt::format("pH {} ({})", LocaleText(buffer.ph), buffer.why);
  }
  return text;
}

std::string WaitFailure(const StableValues& waited, Duration timeout) {
  switch (waited.outcome) {
    case WaitOutcome::Stopped:
      return "stopped before stable";
    case WaitOutcome::NotAnswering:
      return fmt::format(
          "the meter does not answer ({} queries in a row without a reply)",
          kUnansweredQueriesLimit);
    case WaitOutcome::Stable:
    case WaitOutcome::NotStable:
      break;
  }
  return "not stable within " + DurationText(timeout);
}

enum class BufferWait { Ready, Ended, Stopped };

BufferWait AwaitBuffer(InputLines& input, bool interactive, double ph) {
  if (interactive) {
    std::fputs(fmt::format("put the electrode in the pH {} "
                           "buffer, then press Enter: ",
                           LocaleText(ph))
                   .c_str(),
               stderr);
    std::fflush(stderr);
  }
  // Whatever the line holds, it only says that the buffer is ready; a long
  // one is passed by without being held.
  std::string line;
  switch (NextInputLine(input, line)) {
    case LineOutcome::Line:
    case LineOutcome::TooLong:
      return BufferWait::Ready;
    case LineOutcome::End:
      return BufferWait::Ended;
    case LineOutcome::Stopped:
      break;
  }
  return BufferWait::Stopped;
}

}  // namespace

int RunElectrode(const ElectrodeRequest& request, LabSession& session) {
  if (request.buffers.size() < 2) {
    Message(
        "electrode: a slope needs at least two buffers, e.g. --buffers "
        "4.01,7.00,10.01");
    return kExitUsage;
  }
  CatchStopSignals();
  RowOutput history;
  if (const int opened = OpenHistory(request.logPath, history);
      opened != kExitDone) {
    return opened;
  }
  if (!session.meter.Start()) {
    Message(fmt::format("cannot open the meter's port {}", request.port));
    CloseRowOutput(history);
    return kExitNoReading;
  }
  const bool interactive = StandardInputIsTerminal();
  InputLines input;
  std::vector<BufferReading> readings;
  std::vector<MissingBuffer> missing;
  int status = kExitDone;
  bool meterSilent = false;
  for (const double ph : request.buffers) {
    const BufferWait ready = StopSignalled()
                                 ? BufferWait::Stopped
                                 : AwaitBuffer(input, interactive, ph);
    if (ready != BufferWait::Ready) {
      Message(fmt::format(
          "{} before the pH {} buffer",
          ready == BufferWait::Stopped ? "stopped" : "the input ended",
          LocaleText(ph)));
      break;
    }
    const StableValues waited = WaitUntilStable(
        session, {kMv, kTemp}, request.criterion, request.timeout);
    if (waited.outcome != WaitOutcome::Stable) {
      const std::string why = WaitFailure(waited, request.timeout);
      Message(fmt::format("pH {} buffer: {}", LocaleText(ph), why));
      if (waited.outcome == WaitOutcome::Stopped) break;
      // The check goes on: the other buffers may still give a slope.
      missing.push_back({ph, why});
      meterSilent = meterSilent || waited.outcome == WaitOutcome::NotAnswering;
      status = kExitNotStable;
      continue;
    }
    readings.push_back({ph, *waited.values[kMv], *waited.values[kTemp]});
    Message(fmt::format("pH {} buffer: {} mV at {} degC (waited {} s)",
                        LocaleText(ph), LocaleText(readings.back().mv),
                        LocaleText(readings.back().temperatureC),
                        Fixed(waited.waitedSeconds, 1)));
  }
  session.meter.End();
  if (meterSilent) status = kExitNoReading;
  if (readings.size() < 2) {
    Message("electrode: fewer than two buffers were read; no slope");
    CloseRowOutput(history);
    return status == kExitDone ? kExitUsage : status;
  }
  if (!missing.empty()) {
    Message("the result leaves out the buffer(s) " + MissingText(missing));
  }
  const ElectrodeHealth health = CheckElectrode(readings);
  if (IsOpen(history)) {
    // A left-out buffer is named in a comment line before the row, so that
    // the history's columns stay those of every other check.
    std::string text;
    for (const MissingBuffer& buffer : missing) {
      text += fmt::format("# left out: pH {} ({})\n", ShortestText(buffer.ph),
                          buffer.why);
    }
    const int logged =
        AppendHistory(history, text + HistoryRow(health, readings));
    if (status == kExitDone) status = logged;
    CloseRowOutput(history);
  }
  RowOutput out = StandardOutputRows();
  std::string error;
  std::string text = request.format == SummaryFormat::Json
                         ? JsonResult(health, readings, missing)
                         : TextResult(health);
  if (request.format == SummaryFormat::Text && !missing.empty()) {
    text += "left out: " + MissingText(missing) + "\n";
  }
  if (!WriteWhole(out, text, error)) {
    Message(
        fmt::format("cannot write the result on standard output: {}", error));
    return kExitOutputFailed;
  }
  return status;
}
