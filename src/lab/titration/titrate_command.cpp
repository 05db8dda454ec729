// titrate: a point per addition of titrant, each once the pH is stable, and
// the equivalence points at the end.

#include "lab/titration/titrate_command.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "lab/acquisition/log_format.h"
#include "lab/analysis/titration_analysis.h"
#include "lab/analysis/titration_evaluation.h"
#include "lab/analysis/titration_json.h"
#include "lab/analysis/titration_text.h"
#include "lab/common/exit_status.h"
#include "lab/common/input_lines.h"
#include "lab/common/json_fields.h"
#include "lab/common/live_status.h"
#include "lab/common/number_text.h"
#include "lab/common/quoted_input.h"
#include "lab/common/row_output.h"
#include "lab/common/value_text.h"
#include "lab/report/plot.h"
#include "lab/session/stable_wait.h"
#include "lab/titration/titration_record.h"

namespace {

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

std::string JsonSummary(const std::vector<RecordedPoint>& points,
                        const TitrationEvaluation& evaluation,
                        const TitrationConditions& conditions) {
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
  JsonFields summary;
  AddObjectList(summary, "points", pointObjects);
  AddTitrationEvaluation(summary, evaluation, conditions);
  return ObjectText(summary) + "\n";
}

// A number to `decimals` places, with the locale's decimal point: each
// number of a message on its own, as a text of several has several points.
std::string Fixed(double value, int decimals) {
  return WithLocalePoint(fmt::format("{:.{}f}", value, decimals));
}

std::string TextSummary(const std::vector<RecordedPoint>& points,
                        const TitrationEvaluation& evaluation,
                        const TitrationConditions& conditions) {
  std::string text;
  for (const std::string& line :
       TitrationResultLines(evaluation, conditions, points.size())) {
    text += WithLocalePoint(line) + "\n";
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

// A titration under way: the points taken, and the file that holds each of
// them from the moment it is reported.
struct Titration {
  const TitrateRequest& request;
  RowOutput pointsFile;
  std::vector<RecordedPoint> points;
  // Where each point's row begins in the file, so that `u` can take it back.
  std::vector<std::int64_t> rowStarts;
  LabSession& session;  // the meter, the clock its waits are paced by, input
  // Volumes asked for that ended without a point, with the status each
  // gives; a point taken later at the same volume makes up for one.
  std::vector<std::pair<double, int>> missed;
};

// The status a wait that ended without a point gives, as read gives it: no
// usable reading when the meter did not answer or gave none, not stable
// otherwise (also when a stop or a cancel ended the wait).
int MissedStatus(const StableValues& waited) {
  return waited.outcome == WaitOutcome::NotAnswering || !waited.values[kLabPh]
             ? kExitNoReading
             : kExitNotStable;
}

// Creates the points file with its columns and header, so that the file
// exists, and holds every point reported, from the start.
int OpenPointsFile(Titration& titration, const std::string& startTime) {
  const std::string& path = titration.request.outputPath;
  if (path.empty()) return kExitDone;
  std::string error;
  switch (OpenRowFile(path, false, titration.pointsFile, error)) {
    case OpenOutcome::Opened:
      return WriteText(
          titration.pointsFile,
          TitrationRecordOpening(titration.request.port, startTime));
    case OpenOutcome::Exists:
      Message(path + " exists; give another name");
      return kExitUsage;
    case OpenOutcome::Failed:
      break;
  }
  Message(fmt::format("cannot write the points to {}: {}", path, error));
  return kExitOutputFailed;
}

enum class PointOutcome { Recorded, NotRecorded, NotWritten };

// Waits for a stable pH at the volume, then takes the mV and temperature
// once, and writes the point before reporting it.
PointOutcome RecordPoint(Titration& titration, double volumeMl) {
  const TitrateRequest& request = titration.request;
  StableValues waited;
  const std::optional<RecordedPoint> taken = TakePoint(
      titration.session, volumeMl, request.criterion, request.timeout, waited);
  if (!taken) {
    const bool noReading =
        waited.outcome == WaitOutcome::NotStable && !waited.values[kLabPh];
    Message(fmt::format(
        "{} mL: {}; no point recorded", LocaleText(volumeMl),
        noReading
            ? "no usable pH reading within " + DurationText(request.timeout)
            : WaitFailureText(waited, request.timeout, "the pH was ")));
    titration.missed.emplace_back(volumeMl, MissedStatus(waited));
    return PointOutcome::NotRecorded;
  }
  const RecordedPoint& point = *taken;
  if (IsOpen(titration.pointsFile)) {
    const std::int64_t rowStart = OutputLength(titration.pointsFile);
    std::string error;
    if (!WriteWhole(titration.pointsFile, PointRow(point), error)) {
      Message(fmt::format("{} mL: cannot write the point to {}: {}",
                          LocaleText(volumeMl), titration.pointsFile.name,
                          error));
      return PointOutcome::NotWritten;
    }
    titration.rowStarts.push_back(rowStart);
  }
  titration.points.push_back(point);
  std::erase_if(titration.missed,
                [&](const auto& miss) { return miss.first == volumeMl; });
  Message(fmt::format("point {}: {} mL, pH {} (waited {} s)",
                      titration.points.size(), LocaleText(volumeMl),
                      Fixed(point.ph, 2), Fixed(point.waitedSeconds, 1)));
  return PointOutcome::Recorded;
}

// `u`: the last point leaves the list and the file alike.
void TakeBackPoint(Titration& titration) {
  if (IsOpen(titration.pointsFile)) {
    CutOutputTo(titration.pointsFile, titration.rowStarts.back());
    titration.rowStarts.pop_back();
  }
  Message(fmt::format("took back the point at {} mL",
                      LocaleText(titration.points.back().volumeMl)));
  titration.points.pop_back();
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

// Takes the lines until `q`, the input's end or a stop signal. Returns the
// status: done, or an output failure at the point that could not be written.
int TakePoints(Titration& titration) {
  const TitrateRequest& request = titration.request;
  SessionInput& input = titration.session.input;
  const bool interactive = input.Interactive();
  std::string line;
  for (;;) {
    Prompt(interactive, request.stepMl);
    if (titration.session.stopRequested()) break;
    const LineOutcome read = input.NextLine(line);
    if (read == LineOutcome::End || read == LineOutcome::Stopped) break;
    const std::uint64_t lineNumber = input.LineNumber();
    if (read == LineOutcome::TooLong) {
      Message(fmt::format("line {}: {} is longer than {} bytes; skipped",
                          lineNumber, QuotedInput(line), kLongestInputLine));
      continue;
    }
    std::vector<RecordedPoint>& points = titration.points;
    const double lastMl = points.empty() ? 0 : points.back().volumeMl;
    const Entry entry = EntryOf(line, lastMl, request.stepMl);
    if (entry.kind == Entry::Finish) break;
    if (entry.kind == Entry::Undo) {
      if (points.empty()) {
        Message(fmt::format("line {}: no point to take back", lineNumber));
      } else {
        TakeBackPoint(titration);
      }
      continue;
    }
    if (entry.kind == Entry::Unreadable) {
      Message(
          fmt::format("line {}: {} is no volume (write mL, +mL, u or "
                      "q); skipped",
                      lineNumber, QuotedInput(Trimmed(line))));
      continue;
    }
    if (!points.empty() && entry.volumeMl <= lastMl) {
      Message(fmt::format(
          "line {}: {} mL is not past the last point's {} "
          "mL; skipped",
          lineNumber, LocaleText(entry.volumeMl), LocaleText(lastMl)));
      continue;
    }
    if (RecordPoint(titration, entry.volumeMl) == PointOutcome::NotWritten) {
      return kExitOutputFailed;
    }
  }
  return kExitDone;
}

}  // namespace

int RunTitrate(const TitrateRequest& request, LabSession& session) {
  // A picture that could not be drawn at the end is known before the
  // titration rather than after it.
  if (!request.plotPath.empty()) {
    if (const std::string problem = PlotOutputProblem(request.plotPath);
        !problem.empty()) {
      Message("titrate: --plot: " + problem);
      return kExitOutputFailed;
    }
  }
  if (!session.meter.Start()) {
    Message(fmt::format("no reading: the port {} {}", request.port,
                        session.meter.PortProblem()));
    session.meter.End();
    return kExitNoReading;
  }
  Titration titration{request, {}, {}, {}, session, {}};
  // Created first, so that a file that cannot be written is known before the
  // titration rather than after it.
  if (const int opened = OpenPointsFile(
          titration, LocalTimestamp(std::chrono::system_clock::now()));
      opened != kExitDone) {
    session.meter.End();
    CloseRowOutput(titration.pointsFile);
    return opened;
  }
  int status = TakePoints(titration);
  session.meter.End();
  CloseRowOutput(titration.pointsFile);

  const std::vector<RecordedPoint>& points = titration.points;
  const TitrationEvaluation evaluation =
      EvaluateTitration(CurveOf(points), request.conditions);
  RowOutput out = StandardOutputRows();
  const int printed =
      WriteText(out, request.format == SummaryFormat::Json
                         ? JsonSummary(points, evaluation, request.conditions)
                         : TextSummary(points, evaluation, request.conditions));
  if (status == kExitDone) status = printed;
  if (!request.plotPath.empty()) {
    const int drawn = DrawWithGnuplot(
        "plot",
        TitrationScript(CurveOf(points), PlotFormatFor(request.plotPath),
                        request.plotPath),
        request.plotPath);
    if (status == kExitDone) status = drawn;
  }
  // A volume left without its point is said by the status too, so that a
  // script does not take a titration that lost points for a whole one; a
  // silent meter outweighs a pH that did not settle, an output that failed
  // outweighs both.
  for (const auto& [volumeMl, missedStatus] : titration.missed) {
    if (status == kExitDone || status == kExitNotStable) status = missedStatus;
  }
  return status;
}
