// electrode: the stable mV and temperature in each buffer, then the slope,
// the offset and whether the electrode is still good.

#include "lab/electrode/electrode_command.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "lab/acquisition/existing_record.h"
#include "lab/acquisition/log_format.h"
#include "lab/common/exit_status.h"
#include "lab/common/input_lines.h"
#include "lab/common/json_fields.h"
#include "lab/common/live_status.h"
#include "lab/common/record_lines.h"
#include "lab/common/row_output.h"
#include "lab/common/value_text.h"
#include "lab/electrode/electrode_check.h"
#include "lab/electrode/electrode_result.h"
#include "lab/session/channels.h"
#include "lab/session/stable_wait.h"

namespace {

constexpr const char* kHistoryColumns =
    "time,buffers,slope_mv_per_ph,slope_percent,offset_mv,temp_c,verdict\n";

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
        Fixed(readings[i].responseSeconds, 1));
  }
  return text;
}

// The buffers named by their value at 25 degC: "pH 4.01 and pH 7.00".
std::string NamesOf(const std::vector<std::size_t>& indices,
                    const std::vector<BufferDetail>& details) {
  std::string names;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    names += (i == 0                    ? ""
              : i + 1 == indices.size() ? " and "
                                        : ", ") +
             ("pH " + Fixed(details[indices[i]].nominalPh, 2));
  }
  return names;
}

// The order of the readings that fits, by the buffers' names.
std::string OrderText(const ElectrodeHealth& health,
                      const std::vector<BufferReading>& readings,
                      const std::vector<BufferDetail>& details) {
  std::string order;
  for (const double ph : health.orderThatFits) {
    double nominal = ph;
    for (std::size_t i = 0; i < readings.size(); ++i) {
      if (readings[i].ph == ph) nominal = details[i].nominalPh;
    }
    order += (order.empty() ? "" : ", ") + Fixed(nominal, 2);
  }
  return order;
}

// Why the buffers, not the electrode, are in question.
std::string CheckBuffersText(const ElectrodeHealth& health,
                             const std::vector<BufferReading>& readings,
                             const std::vector<BufferDetail>& details) {
  const std::string named = NamesOf(health.buffersInQuestion, details);
  std::string why;
  switch (health.doubt) {
    case BufferDoubt::SamePotential: {
      std::string potentials;
      for (const std::size_t index : health.buffersInQuestion) {
        potentials += (potentials.empty() ? "" : ", ") +
                      LocaleText(readings[index].mv) + " mV";
      }
      why = fmt::format(
          "{} gave nearly the same potential ({}): the electrode stayed in "
          "one buffer, or the bottles hold the same buffer",
          named, potentials);
      break;
    }
    case BufferDoubt::Swapped:
      why = fmt::format(
          "the readings fit the buffers in the order {}, not as named: {} "
          "seem swapped",
          OrderText(health, readings, details), named);
      break;
    case BufferDoubt::OffTheLine:
    case BufferDoubt::None:
      why = health.buffersInQuestion.size() == 1
                ? fmt::format(
                      "the readings fit no order of the buffers named: {} "
                      "lies far off the line through the others (a wrong "
                      "or spoilt buffer?)",
                      named)
                : fmt::format(
                      "the readings fit no order of the buffers named; "
                      "check {}",
                      named);
      break;
  }
  return fmt::format(
      "verdict: check-buffers: {}; the electrode is not judged\n", why);
}

std::string TextResult(const ElectrodeHealth& health,
                       const std::vector<BufferReading>& readings,
                       const std::vector<BufferDetail>& details,
                       const std::string& cutShort) {
  if (health.verdict == ElectrodeVerdict::WrongOrder) {
    return fmt::format(
        "verdict: wrong-order: the potential rises with the pH, which no "
        "electrode does; the buffers were measured in another order than "
        "given (the order that fits: {})\n",
        OrderText(health, readings, details));
  }
  if (health.verdict == ElectrodeVerdict::CheckBuffers) {
    return CheckBuffersText(health, readings, details);
  }
  std::size_t slowest = 0;
  for (std::size_t i = 0; i < readings.size(); ++i) {
    if (readings[i].responseSeconds > readings[slowest].responseSeconds) {
      slowest = i;
    }
  }
  const std::string verdict =
      health.verdict == ElectrodeVerdict::Incomplete
          ? fmt::format("incomplete: {}; the electrode is not judged", cutShort)
          : std::string(VerdictWord(health.verdict));
  return fmt::format(
      "slope: {} mV/pH, {} % of {} at {} degC\n"
      "offset: {} mV at pH 7\n"
      "zero point: pH {}\n"
      "response: {} s at the slowest (pH {}){}\n"
      "verdict: {}\n",
      Fixed(health.slopeMvPerPh, 2), Fixed(health.slopePercent, 1),
      Fixed(health.nernstMvPerPh, 2), Fixed(health.temperatureC, 1),
      Fixed(health.offsetMv, 1),
      health.zeroPointPh ? Fixed(*health.zeroPointPh, 2) : "-",
      Fixed(health.slowestResponseSeconds, 1),
      Fixed(details[slowest].nominalPh, 2),
      health.slowResponse
          ? fmt::format(", slow: more than {} s", kSlowResponseSeconds)
          : std::string(),
      verdict);
}

// The buffers cell names the set and each buffer with the pH the fit used:
// "technical:4.01=4.002;7=7.062;10.01=10.18".
std::string HistoryRow(const ElectrodeHealth& health,
                       const BufferChoice& choice,
                       const std::vector<BufferReading>& readings,
                       const std::vector<BufferDetail>& details) {
  const ShownResults shown = RoundedResults(health);
  std::string buffers = SetName(choice) + ":";
  for (std::size_t i = 0; i < readings.size(); ++i) {
    buffers += (i == 0 ? "" : ";") + ShortestText(details[i].nominalPh) + "=" +
               ShortestText(Rounded(readings[i].ph, 1000));
  }
  // Figures of readings that do not belong to the buffers named are left
  // empty: they would be copied as the electrode's.
  const bool figures = FiguresHold(health);
  const auto cell = [&](double value) {
    return figures ? ShortestText(value) : std::string();
  };
  return fmt::format("{},{},{},{},{},{},{}\n",
                     LocalTimestamp(std::chrono::system_clock::now()), buffers,
                     cell(shown.slope), cell(shown.percent), cell(shown.offset),
                     ShortestText(shown.temperature),
                     VerdictWord(health.verdict));
}

// The history's column names, as its column line holds them.
std::vector<std::string> HistoryFields() {
  std::string line = kHistoryColumns;
  line.pop_back();
  return Cells(line);
}

// The history is opened before the first buffer, so that one that cannot be
// written is known before the check rather than after it. A file that is
// there must be an electrode history with the same columns: rows appended
// to anything else would be lost in it, or spoil it.
int OpenHistory(const std::string& path, RowOutput& history,
                bool& endsWithLineEnd) {
  if (path.empty()) return kExitDone;
  const ExistingRecord existing = LookAtRecord(path, kElectrodeHistory);
  const std::string refusal = AppendRefusal(existing, HistoryFields(),
                                            LogFormat::Csv, kElectrodeHistory);
  if (!refusal.empty()) {
    Message(fmt::format("cannot append to {}: {}; give another --log", path,
                        refusal));
    return kExitUsage;
  }
  endsWithLineEnd = existing.endsWithLineEnd;
  std::string error;
  if (OpenRowFile(path, true, history, error) != OpenOutcome::Opened) {
    Message(fmt::format("cannot write the history {}: {}", path, error));
    return kExitOutputFailed;
  }
  return kExitDone;
}

// A history whose last row lost its line end (a copy cut short) gets the
// new row on a line of its own, not glued to that row.
int AppendHistory(RowOutput& history, const std::string& row,
                  bool endsWithLineEnd) {
  const std::string text =
      (OutputIsEmpty(history) ? std::string(kHistoryColumns)
                              : std::string(endsWithLineEnd ? "" : "\n")) +
      row;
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
            fmt::format("{} ({})", WithLocalePoint(MissingName(buffer)),
                        buffer.why);
  }
  return text;
}

enum class BufferWait { Ready, Ended, Stopped };

// The buffer named by `nominal`, or, when buffers are recognised, the next
// one (a line "q" then ends the check, as the end of the input does).
BufferWait AwaitBuffer(SessionInput& input, std::optional<double> nominal) {
  if (input.Interactive()) {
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
  switch (input.NextLine(line)) {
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
  RowOutput history;
  bool historyEndsWithLineEnd = true;
  if (const int opened =
          OpenHistory(request.logPath, history, historyEndsWithLineEnd);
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
  std::vector<BufferReading> readings;
  std::vector<BufferDetail> details;
  std::vector<MissingBuffer> missing;
  int status = kExitDone;
  bool meterSilent = false;
  // Why the check ended before its last buffer; empty when it did not.
  std::string cutShort;
  // Named buffers one after another; recognised ones until the input ends.
  for (std::size_t index = 0;
       request.recogniseBuffers || index < request.buffers.nominal.size();
       ++index) {
    const std::optional<double> nominal =
        request.recogniseBuffers
            ? std::nullopt
            : std::optional(request.buffers.nominal[index]);
    const std::string name = BufferName(nominal, index);
    const std::size_t position = index + 1;
    const BufferWait ready = session.stopRequested()
                                 ? BufferWait::Stopped
                                 : AwaitBuffer(session.input, nominal);
    if (ready != BufferWait::Ready) {
      if (nominal || ready == BufferWait::Stopped) {
        cutShort = fmt::format(
            "{} before the {} buffer",
            ready == BufferWait::Stopped ? "stopped" : "the input ended", name);
        Message(cutShort);
      }
      break;
    }
    const StableValues waited = WaitUntilStable(
        session, {kLabMv, kLabTemp}, request.criterion, request.timeout);
    if (waited.outcome != WaitOutcome::Stable) {
      const std::string why = WaitFailureText(waited, request.timeout, "");
      Message(fmt::format("{} buffer: {}", name, why));
      if (waited.outcome == WaitOutcome::Stopped) {
        // A stop during a wait is a buffer not stable in time, as for read
        // --stable; a stop at the prompt is not.
        cutShort = fmt::format("stopped in the {} buffer", name);
        status = kExitNotStable;
        break;
      }
      // The check goes on: the other buffers may still give a slope.
      missing.push_back({nominal, why, position});
      meterSilent = meterSilent || waited.outcome == WaitOutcome::NotAnswering;
      status = kExitNotStable;
      continue;
    }
    const double mv = *waited.values[kLabMv];
    const double temperature = *waited.values[kLabTemp];
    const IdentifiedBuffer identified =
        IdentifyBuffer(request.buffers, request.recogniseBuffers, index, mv,
                       temperature, readings);
    if (identified.outcome == IdentifiedBuffer::Outcome::NotRecognised) {
      Message(fmt::format("{}: {}; left out", name, identified.problem.text));
      missing.push_back({std::nullopt, identified.problem.text, position});
      status = kExitNotStable;
      continue;
    }
    const std::optional<double> named = identified.nominalPh;
    if (identified.outcome == IdentifiedBuffer::Outcome::NoTableValue) {
      const std::string why = fmt::format("its table has no value at {} degC",
                                          Fixed(temperature, 1));
      Message(fmt::format("{} buffer: {}; left out", name, why));
      missing.push_back({*named, why, position});
      status = kExitNotStable;
      continue;
    }
    if (identified.earlierLeftOut) {
      // Only now, with this buffer, is an earlier one seen to be a bottle
      // of another set: it leaves the fit, named.
      const std::size_t earlier = *identified.earlierLeftOut;
      const MissingBuffer left{std::nullopt, identified.earlierWhy,
                               details[earlier].position};
      Message(fmt::format("{}: {}; left out", MissingName(left), left.why));
      missing.push_back(left);
      readings.erase(readings.begin() + static_cast<std::ptrdiff_t>(earlier));
      details.erase(details.begin() + static_cast<std::ptrdiff_t>(earlier));
      status = kExitNotStable;
    }
    const std::optional<double> ph = identified.ph;
    readings.push_back({*ph, mv, temperature, waited.waitedSeconds});
    details.push_back({*named, position});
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
    Message("the result leaves out " + MissingText(missing));
  }
  ElectrodeHealth health = CheckElectrode(readings);
  // A check cut short judges nothing: the buffers not read might have
  // shown what the others do not.
  if (!cutShort.empty() && FiguresHold(health)) {
    health.verdict = ElectrodeVerdict::Incomplete;
  }
  if (IsOpen(history)) {
    // A left-out buffer is named in a comment line before the row, so that
    // the history's columns stay those of every other check.
    std::string text;
    for (const MissingBuffer& buffer : missing) {
      text +=
          fmt::format("# left out: {} ({})\n", MissingName(buffer), buffer.why);
    }
    if (!cutShort.empty()) text += "# incomplete: " + cutShort + "\n";
    const int logged = AppendHistory(
        history, text + HistoryRow(health, request.buffers, readings, details),
        historyEndsWithLineEnd);
    if (status == kExitDone) status = logged;
    CloseRowOutput(history);
  }
  RowOutput out = StandardOutputRows();
  std::string error;
  std::string text = request.format == SummaryFormat::Json
                         ? ElectrodeResultJson(health, request.buffers,
                                               readings, details, missing) +
                               "\n"
                         : BuffersText(request.buffers, readings, details) +
                               TextResult(health, readings, details, cutShort);
  if (request.format == SummaryFormat::Text && !missing.empty()) {
    text += "left out: " + MissingText(missing) + "\n";
  }
  if (!WriteWhole(out, text, error)) {
    Message(
        fmt::format("cannot write the result on standard output: {}", error));
    return kExitOutputFailed;
  }
  // Buffers given in another order than measured, or readings that do not
  // belong to the buffers named, make no check at all: the use was wrong,
  // as the verdict says, and the electrode is not judged.
  if (!FiguresHold(health)) return kExitUsage;
  return status;
}
