// titrate: a point per addition of titrant, each once the pH is stable, and
// the equivalence points at the end.

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "lab/json_fields.h"
#include "lab/lab_commands.h"
#include "lab/live_status.h"
#include "lab/log_format.h"
#include "lab/meter_session.h"
#include "lab/number_text.h"
#include "lab/plot.h"
#include "lab/row_output.h"
#include "lab/stable_wait.h"
#include "lab/titration_analysis.h"
#include "lab/value_text.h"
#include "platform/stop_signals.h"
#include "platform/terminal.h"

namespace {

constexpr std::size_t kPh = 0, kMv = 1, kTemp = 2;  // in kLabChannels

struct RecordedPoint {
  double volumeMl;
  double ph;
  std::optional<double> mv;
  std::optional<double> temperatureC;
  std::string time;  // LocalTimestamp
  double waitedSeconds;
};

// What one line of input asks for.
struct Entry {
  enum Kind { Volume, Undo, Finish, Unreadable } kind = Unreadable;
  double volumeMl = 0;
};

std::string Trimmed(const std::string& line) {
  const std::size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

bool ReadVolume(const std::string& text, double& volume) {
  return ReadTypedVolume(text, volume);
}

// "12.5" is the burette's reading, "+0.5" an increment, "" one step.
Entry EntryOf(const std::string& line, double lastMl, double stepMl) {
  const std::string text = Trimmed(line);
  Entry entry;
  if (text == "q") {
    entry.kind = Entry::Finish;
  } else if (text == "u") {
    entry.kind = Entry::Undo;
  } else if (text.empty()) {
    entry = {Entry::Volume, lastMl + stepMl};
  } else if (text[0] == '+') {
    double increment = 0;
    if (ReadVolume(text.substr(1), increment)) {
      entry = {Entry::Volume, lastMl + increment};
    }
  } else if (double volume = 0; ReadVolume(text, volume)) {
    entry = {Entry::Volume, volume};
  }
  return entry;
}

std::vector<TitrationPoint> CurveOf(const std::vector<RecordedPoint>& points) {
  std::vector<TitrationPoint> curve;
  for (const RecordedPoint& point : points) {
    curve.push_back({point.volumeMl, point.ph});
  }
  return curve;
}

std::string OptionalText(const std::optional<double>& value) {
  return value ? ShortestText(*value) : "";
}

std::string PointsCsv(const std::vector<RecordedPoint>& points) {
  std::string text = "volume_ml,ph,mv,temp_c,time,waited_s\n";
  for (const RecordedPoint& point : points) {
    text += fmt::format("{},{},{},{},{},{:.1f}\n", ShortestText(point.volumeMl),
                        ShortestText(point.ph), OptionalText(point.mv),
                        OptionalText(point.temperatureC), point.time,
                        point.waitedSeconds);
  }
  return text;
}

std::string JsonSummary(const std::vector<RecordedPoint>& points,
                        const TitrationResult& result) {
  std::vector<JsonFields> pointObjects;
  for (const RecordedPoint& point : points) {
    JsonFields& object = pointObjects.emplace_back();
    AddNumber(object, "volume_ml", point.volumeMl);
    AddNumber(object, "ph", point.ph);
    AddNumber(object, "mv", point.mv);
    AddNumber(object, "temp_c", point.temperatureC);
    AddText(object, "time", point.time);
    AddNumber(object, "waited_s", std::round(point.waitedSeconds * 10) / 10);
  }
  std::vector<JsonFields> equivalenceObjects;
  for (const EquivalencePoint& point : result.equivalences) {
    JsonFields& object = equivalenceObjects.emplace_back();
    AddNumber(object, "volume_ml", point.volumeMl);
    AddNumber(object, "ph", point.ph);
  }
  const bool found = !result.equivalences.empty();
  JsonFields summary;
  AddObjectList(summary, "points", pointObjects);
  AddNumber(summary, "equivalence_ml",
            found ? std::optional(result.equivalences.front().volumeMl)
                  : std::nullopt);
  AddNumber(
      summary, "equivalence_ph",
      found ? std::optional(result.equivalences.front().ph) : std::nullopt);
  AddNumber(summary, "half_equivalence_ph", result.halfEquivalencePh);
  AddObjectList(summary, "equivalence_points", equivalenceObjects);
  return ObjectText(summary) + "\n";
}

std::string TextSummary(const std::vector<RecordedPoint>& points,
                        const TitrationResult& result) {
  std::string text = fmt::format("points: {}\n", points.size());
  if (result.equivalences.empty()) {
    return text + "equivalence point: none found (" +
           (points.size() < 4 ? "fewer than 4 points" : "no inflection") +
           ")\n";
  }
  for (const EquivalencePoint& point : result.equivalences) {
    text += WithLocalePoint(
        fmt::format("equivalence point: {:.2f} mL at pH {:.2f}\n",
                    point.volumeMl, point.ph));
  }
  if (result.halfEquivalencePh) {
    text += WithLocalePoint(fmt::format("half-equivalence pH: {:.2f}\n",
                                        *result.halfEquivalencePh));
  }
  return text;
}

int WriteText(RowOutput& output, const std::string& text) {
  std::string error;
  if (!WriteWhole(output, text, error)) {
    Message(fmt::format("cannot write {}: {}", output.name, error));
    return kExitOutputFailed;
  }
  return kExitDone;
}

// Waits for a stable pH at the volume, then takes the mV and temperature
// once. False when no stable pH came.
bool RecordPoint(const TitrateRequest& request, double volumeMl,
                 std::vector<RecordedPoint>& points) {
  const StableValues waited =
      WaitUntilStable({kPh}, request.criterion, request.timeout);
  if (waited.outcome != WaitOutcome::Stable || !waited.values[kPh]) {
    Message(fmt::format(
        "{} mL: {}; no point recorded", LocaleText(volumeMl),
        waited.outcome == WaitOutcome::Stopped
            ? "stopped before the pH was stable"
            : "the pH was not stable within " + DurationText(request.timeout)));
    return false;
  }
  RecordedPoint point{volumeMl,
                      *waited.values[kPh],
                      ReadingNow(kMv),
                      ReadingNow(kTemp),
                      LocalTimestamp(std::chrono::system_clock::now()),
                      waited.waitedSeconds};
  points.push_back(point);
  Message(WithLocalePoint(
      fmt::format("point {}: {} mL, pH {:.2f} (waited {:.1f} s)", points.size(),
                  ShortestText(volumeMl), point.ph, point.waitedSeconds)));
  return true;
}

void Prompt(bool interactive, double stepMl) {
  if (!interactive) return;
  std::fputs(fmt::format("volume in mL (+INCREMENT, Enter for +{}, u undo, "
                         "q finish): ",
                         LocaleText(stepMl))
                 .c_str(),
             stderr);
  std::fflush(stderr);
}

}  // namespace

int RunTitrate(const TitrateRequest& request) {
  CatchStopSignals();
  if (!StartMeterSession(request.port)) {
    Message(fmt::format("cannot open the meter's port {}", request.port));
    return kExitNoReading;
  }
  // Opened first, so that a file that cannot be written is known before the
  // titration rather than after it.
  RowOutput pointsFile;
  if (!request.outputPath.empty()) {
    std::string error;
    if (OpenRowFile(request.outputPath, false, pointsFile, error) !=
        OpenOutcome::Opened) {
      Message(fmt::format("cannot write the points to {}: {}",
                          request.outputPath, error));
      EndMeterSession();
      return kExitOutputFailed;
    }
  }
  const bool interactive = StandardInputIsTerminal();
  std::vector<RecordedPoint> points;
  std::string line;
  std::uint64_t lineNumber = 0;
  for (;;) {
    Prompt(interactive, request.stepMl);
    if (StopSignalled() || !std::getline(std::cin, line)) break;
    ++lineNumber;
    const double lastMl = points.empty() ? 0 : points.back().volumeMl;
    const Entry entry = EntryOf(line, lastMl, request.stepMl);
    if (entry.kind == Entry::Finish) break;
    if (entry.kind == Entry::Undo) {
      if (points.empty()) {
        Message(fmt::format("line {}: no point to take back", lineNumber));
      } else {
        Message(fmt::format("took back the point at {} mL",
                            LocaleText(points.back().volumeMl)));
        points.pop_back();
      }
      continue;
    }
    if (entry.kind == Entry::Unreadable) {
      Message(
          fmt::format("line {}: '{}' is no volume (write mL, +mL, u or "
                      "q); skipped",
                      lineNumber, Trimmed(line)));
      continue;
    }
    if (!points.empty() && entry.volumeMl <= lastMl) {
      Message(fmt::format(
          "line {}: {} mL is not past the last point's {} "
          "mL; skipped",
          lineNumber, LocaleText(entry.volumeMl), LocaleText(lastMl)));
      continue;
    }
    RecordPoint(request, entry.volumeMl, points);
  }
  EndMeterSession();

  int status = kExitDone;
  if (IsOpen(pointsFile)) {
    status = WriteText(pointsFile, PointsCsv(points));
    CloseRowOutput(pointsFile);
  }
  const TitrationResult result = AnalyseTitration(CurveOf(points));
  RowOutput out = StandardOutputRows();
  const int printed = WriteText(out, request.format == SummaryFormat::Json
                                         ? JsonSummary(points, result)
                                         : TextSummary(points, result));
  if (status == kExitDone) status = printed;
  if (!request.plotPath.empty()) {
    const int drawn = DrawWithGnuplot(
        TitrationScript(CurveOf(points), PlotFormatFor(request.plotPath),
                        request.plotPath),
        request.plotPath);
    if (status == kExitDone) status = drawn;
  }
  return status;
}
