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
  std::optional<double> ph;  // none: a buffer that was not recognised
  std::string why;
};

// What a buffer read gave beyond the fit's point: its name, and how long the
// potential took to settle in it.
struct BufferDetail {
  double nominalPh;  // as named (its value at 25 degC), or as recognised
  double responseSeconds;
};

// "technical", "nist", or "custom" for values taken as given.
std::string SetName(const BufferChoice& choice) {
  return choice.set ? std::string(BufferSetName(*choice.set)) : "custom";
}

Results RoundedResults(const ElectrodeHealth& health) {
  return {Rounded(health.slopeMvPerPh, 100), Rounded(health.slopePercent, 10),
          Rounded(health.offsetMv, 10), Rounded(health.temperatureC, 10)};
}

std::string JsonResult(const ElectrodeHealth& health,
                       const BufferChoice& choice,
                       const std::vector<BufferReading>& readings,
                       const std::vector<BufferDetail>& details,
                       const std::vector<MissingBuffer>& missing) {
  const Results shown = RoundedResults(health);
  std::vector<JsonFields> buffers;
  for (std::size_t i = 0; i < readings.size(); ++i) {
    JsonFields& object = buffers.emplace_back();
    AddNumber(object, "ph", details[i].nominalPh);
    AddNumber(object, "ph_at_temp", Rounded(readings[i].ph, 1000));
    AddNumber(object, "mv", readings[i].mv);
    AddNumber(object, "temp_c", readings[i].temperatureC);
    AddNumber(object, "response_s", Rounded(details[i].responseSeconds, 10));
  }
  JsonFields result;
  AddText(result, "buffer_set", SetName(choice));
  AddNumber(result, "slope_mv_per_ph", shown.slope);
  AddNumber(result, "slope_percent", shown.percent);
  AddNumber(result, "offset_mv", shown.offset);
  AddNumber(result, "zero_point_ph",
            health.zeroPointPh
                ? std::optional(Rounded(*health.zeroPointPh, 100))
                : std::nullopt);
  AddNumber(result, "temperature_c", shown.temperature);
  AddText(result, "verdict", VerdictWord(health.verdict));
  std::vector<JsonFields> order;
  for (const double ph : health.orderThatFits) {
    AddNumber(order.emplace_back(), "ph", ph);
  }
  AddObjectList(result, "order_that_fits", order);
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

// Which value of each buffer the fit used, one line each:
// "  pH 10.01: 10.18 at 10.0 degC, -173 mV, stable after 4.2 s".
std::string BuffersText(const BufferChoice& choice,
                        const std::vector<BufferReading>& readings,
                        const std::vector<BufferDetail>& details) {
  std::string text =
      choice.set ? fmt::format(
                       "buffers: the {} set, each at its pH for the "
                       "temperature\n",
                       SetName(choice))
                 : std::string("buffers: custom values, taken as given\n");
  for (std::size_t i = 0; i < readings.size(); ++i) {
    text += fmt::format(
        "  pH {}: {} at {} degC, {} mV, stable after {} s\n",
        Fixed(details[i].nominalPh, 2), Fixed(readings[i].ph, 2),
        Fixed(readings[i].temperatureC, 1), LocaleText(readings[i].mv),
        Fixed(details[i].responseSeconds, 1));
  }
  return text;
}

std::string TextResult(const ElectrodeHealth& health) {
  if (health.verdict == ElectrodeVerdict::WrongOrder) {
    std::string order;
    for (const double ph : health.orderThatFits) {
      order += (order.empty() ? "" : ", ") + Fixed(ph, 2);
    }
    return fmt::format(
        "verdict: wrong-order: the potential rises with the pH, which no "
        "electrode does; the buffers were measured in another order than "
        "given (the order that fits: {})\n",
        order);
  }
  return fmt::format(
      "slope: {} mV/pH, {} % of {} at {} degC\n"
      "offset: {} mV at pH 7\n"
      "zero point: pH {}\n"
      "verdict: {}\n",
      Fixed(health.slopeMvPerPh, 2), Fixed(health.slopePercent, 1),
      Fixed(health.nernstMvPerPh, 2), Fixed(health.temperatureC, 1),
      Fixed(health.offsetMv, 1),
      health.zeroPointPh ? Fixed(*health.zeroPointPh, 2) : "-",
      VerdictWord(health.verdict));
}

// The buffers cell names the set and each buffer with the pH the fit used:
// "technical:4.01=4.002;7=7.062;10.01=10.18".
std::string HistoryRow(const ElectrodeHealth& health,
                       const BufferChoice& choice,
                       const std::vector<BufferReading>& readings,
                       const std::vector<BufferDetail>& details) {
  const Results shown = RoundedResults(health);
  std::string buffers = SetName(choice) + ":";
  for (std::size_t i = 0; i < readings.size(); ++i) {
    buffers += (i == 0 ? "" : ";") + ShortestText(details[i].nominalPh) + "=" +
               ShortestText(Rounded(readings[i].ph, 1000));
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
            fmt::format("{} ({})",
                        buffer.ph ? "pH " + LocaleText(*buffer.ph)
                                  : std::string("a buffer"),
                        buffer.why);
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

// The buffer named by `nominal`, or, when buffers are recognised, the next
// one (a line "q" then ends the check, as the end of the input does).
BufferWait AwaitBuffer(InputLines& input, bool interactive,
                       std::optional<double> nominal) {
  if (interactive) {
    const std::string prompt =
        nominal ? fmt::format(
                      "put the electrode in the pH {} buffer, then "
                      "press Enter: ",
                      LocaleText(*nominal))
                : std::string(
                      "put the electrode in the next buffer, then "
                      "press Enter (q when done): ");
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
  }
  // Whatever the line holds, it only says that the buffer is ready; a long
  // one is passed by without being held.
  std::string line;
  switch (NextInputLine(input, line)) {
    case LineOutcome::Line:
      if (!nominal && line == "q") return BufferWait::Ended;
      return BufferWait::Ready;
    case LineOutcome::TooLong:
      return BufferWait::Ready;
    case LineOutcome::End:
      return BufferWait::Ended;
    case LineOutcome::Stopped:
      break;
  }
  return BufferWait::Stopped;
}

// "pH 7.00" for a named buffer, "buffer 3" for the third one recognised.
std::string BufferName(std::optional<double> nominal, std::size_t index) {
  return nominal ? "pH " + LocaleText(*nominal)
                 : fmt::format("buffer {}", index + 1);
}

}  // namespace

int RunElectrode(const ElectrodeRequest& request, LabSession& session) {
  if (!request.recogniseBuffers && request.buffers.nominal.size() < 2) {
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
    Message(fmt::format("no reading: the port {} {}", request.port,
                        session.meter.PortProblem()));
    session.meter.End();
    CloseRowOutput(history);
    return kExitNoReading;
  }
  const bool interactive = StandardInputIsTerminal();
  InputLines input;
  std::vector<BufferReading> readings;
  std::vector<BufferDetail> details;
  std::vector<MissingBuffer> missing;
  int status = kExitDone;
  bool meterSilent = false;
  // Named buffers one after another; recognised ones until the input ends.
  for (std::size_t index = 0;
       request.recogniseBuffers || index < request.buffers.nominal.size();
       ++index) {
    const std::optional<double> nominal =
        request.recogniseBuffers
            ? std::nullopt
            : std::optional(request.buffers.nominal[index]);
    const std::string name = BufferName(nominal, index);
    const BufferWait ready = StopSignalled()
                                 ? BufferWait::Stopped
                                 : AwaitBuffer(input, interactive, nominal);
    if (ready != BufferWait::Ready) {
      if (nominal || ready == BufferWait::Stopped) {
        Message(fmt::format(
            "{} before the {} buffer",
            ready == BufferWait::Stopped ? "stopped" : "the input ended",
            name));
      }
      break;
    }
    const StableValues waited = WaitUntilStable(
        session, {kMv, kTemp}, request.criterion, request.timeout);
    if (waited.outcome != WaitOutcome::Stable) {
      const std::string why = WaitFailure(waited, request.timeout);
      Message(fmt::format("{} buffer: {}", name, why));
      if (waited.outcome == WaitOutcome::Stopped) break;
      // The check goes on: the other buffers may still give a slope.
      missing.push_back({nominal, why});
      meterSilent = meterSilent || waited.outcome == WaitOutcome::NotAnswering;
      status = kExitNotStable;
      continue;
    }
    const double mv = *waited.values[kMv];
    const double temperature = *waited.values[kTemp];
    // The buffer's pH at the temperature it was measured at: from its set's
    // table, as given for a custom one, or that of the buffer recognised.
    std::optional<double> named = nominal;
    std::optional<double> ph;
    if (request.recogniseBuffers) {
      const Recognition found =
          RecognizeBuffer(*request.buffers.set, mv, temperature, readings);
      if (found.buffer == nullptr) {
        Message(fmt::format("{}: {}; left out", name, found.problem));
        missing.push_back({std::nullopt, found.problem});
        status = kExitNotStable;
        continue;
      }
      named = found.buffer->nominalPh;
      ph = BufferPhAt(*found.buffer, temperature);
    } else {
      ph = PhAtTemperature(request.buffers, index, temperature);
    }
    if (!ph) {
      const std::string why = fmt::format("its table has no value at {} degC",
                                          Fixed(temperature, 1));
      Message(fmt::format("{} buffer: {}; left out", name, why));
      missing.push_back({*named, why});
      status = kExitNotStable;
      continue;
    }
    readings.push_back({*ph, mv, temperature});
    details.push_back({*named, waited.waitedSeconds});
    Message(fmt::format(
        "{} buffer: {} mV at {} degC, pH {} at that temperature (waited {} s)",
        nominal ? name : name + " is the pH " + Fixed(*named, 2),
        LocaleText(mv), LocaleText(temperature), Fixed(*ph, 2),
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
      text += fmt::format("# left out: {} ({})\n",
                          buffer.ph ? "pH " + ShortestText(*buffer.ph)
                                    : std::string("a buffer"),
                          buffer.why);
    }
    const int logged = AppendHistory(
        history, text + HistoryRow(health, request.buffers, readings, details));
    if (status == kExitDone) status = logged;
    CloseRowOutput(history);
  }
  RowOutput out = StandardOutputRows();
  std::string error;
  std::string text =
      request.format == SummaryFormat::Json
          ? JsonResult(health, request.buffers, readings, details, missing)
          : BuffersText(request.buffers, readings, details) +
                TextResult(health);
  if (request.format == SummaryFormat::Text && !missing.empty()) {
    text += "left out: " + MissingText(missing) + "\n";
  }
  if (!WriteWhole(out, text, error)) {
    Message(
        fmt::format("cannot write the result on standard output: {}", error));
    return kExitOutputFailed;
  }
  // Buffers given in another order than measured make no check at all: the
  // use was wrong, as the verdict says, and the electrode is not judged.
  if (health.verdict == ElectrodeVerdict::WrongOrder) return kExitUsage;
  return status;
}
