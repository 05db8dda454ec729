// analyse and report: a recorded titration evaluated again without
// measuring, as text or JSON, or as the one-page PDF a student hands in.

#include "lab/titration/analyse_command.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "lab/acquisition/log_format.h"
#include "lab/analysis/monte_carlo.h"
#include "lab/analysis/titration_file.h"
#include "lab/analysis/titration_json.h"
#include "lab/analysis/titration_points.h"
#include "lab/analysis/titration_text.h"
#include "lab/common/exit_status.h"
#include "lab/common/json_fields.h"
#include "lab/common/live_status.h"
#include "lab/common/printed_output.h"
#include "lab/common/reader_language.h"
#include "lab/common/row_output.h"
#include "lab/common/value_text.h"
#include "lab/report/plot.h"
#include "lab/report/titration_report.h"

namespace {

// The points of a titration record that can be analysed, or the status that
// says why there are none.
int ReadTitration(const std::string& path, const char* command,
                  PreparedTitration& prepared) {
  if (const int status = ReadPreparedTitration(path, command, prepared);
      status != kExitDone) {
    return status;
  }
  const std::size_t count = prepared.points.size();
  if (count < 2) {
    Message(
        fmt::format("{}: {} has {} point{}; an analysis needs at least "
                    "two",
                    command, path, count, count == 1 ? "" : "s"));
    return kExitNoReading;
  }
  return kExitDone;
}

// The result lines with the adjustments right after the count of points.
std::vector<std::string> ResultLines(const PreparedTitration& prepared,
                                     const TitrationEvaluation& evaluation,
                                     const TitrationConditions& conditions,
                                     std::string_view plusMinus) {
  std::vector<std::string> lines = TitrationResultLines(
      evaluation, conditions, prepared.points.size(), plusMinus);
  const auto count = std::find_if(
      lines.begin(), lines.end(),
      [](const std::string& line) { return line.starts_with("points: "); });
  const std::vector<std::string> adjusted =
      AdjustmentLines(prepared.adjustments);
  lines.insert(count == lines.end() ? lines.begin() : count + 1,
               adjusted.begin(), adjusted.end());
  return lines;
}

}  // namespace

int RunAnalyse(const AnalyseRequest& request) {
  PreparedTitration prepared;
  if (const int status = ReadTitration(request.csvPath, "analyse", prepared);
      status != kExitDone) {
    return status;
  }
  const std::vector<TitrationPoint>& points = prepared.points;
  const TitrationEvaluation evaluation =
      EvaluateTitration(points, request.conditions);
  std::optional<MonteCarloResult> monteCarlo;
  if (request.conditions.monteCarloDraws > 0) {
    monteCarlo = MonteCarloConcentration(points, request.conditions,
                                         request.conditions.monteCarloDraws);
  }
  std::string text;
  if (request.format == SummaryFormat::Json) {
    JsonFields summary;
    AddText(summary, "record", request.csvPath);
    AddInteger(summary, "points", points.size());
    AddTitrationAdjustments(summary, prepared.adjustments);
    AddTitrationEvaluation(summary, evaluation, request.conditions);
    AddMonteCarlo(summary, monteCarlo ? &*monteCarlo : nullptr);
    text = ObjectText(summary) + "\n";
  } else {
    std::vector<std::string> lines =
        ResultLines(prepared, evaluation, request.conditions, kPlusMinusAscii);
    if (monteCarlo) {
      for (std::string& line : MonteCarloLines(*monteCarlo, evaluation)) {
        lines.push_back(std::move(line));
      }
    }
    for (const std::string& line : lines) {
      text += WithLocalePoint(line) + "\n";
    }
  }
  RowOutput out = StandardOutputRows();
  std::string error;
  if (!WriteWhole(out, text, error)) {
    Message(
        fmt::format("analyse: cannot write the results on standard "
                    "output: {}",
                    error));
    return kExitOutputFailed;
  }
  return kExitDone;
}

int RunReport(const ReportRequest& request) {
  if (const std::string problem = PlotOutputProblem(request.outputPath);
      !problem.empty()) {
    Message("report: " + problem);
    return kExitOutputFailed;
  }
  PreparedTitration prepared;
  if (const int status = ReadTitration(request.csvPath, "report", prepared);
      status != kExitDone) {
    return status;
  }
  const std::vector<TitrationPoint>& points = prepared.points;
  ReportFacts facts;
  facts.title = request.title;
  facts.author = request.author;
  facts.note = request.note;
  facts.source = request.csvPath;
  // The minute is enough on a page; a blank reads better there than the
  // record's "T".
  facts.date = LocalTimestamp(std::chrono::system_clock::now()).substr(0, 16);
  if (facts.date.size() > 10) facts.date[10] = ' ';
  facts.conditions = request.conditions;
  facts.language = ReaderLanguage();
  facts.adjustments = prepared.adjustments;
  if (request.conditions.monteCarloDraws > 0) {
    facts.monteCarlo = MonteCarloConcentration(
        points, request.conditions, request.conditions.monteCarloDraws);
  }
  return DrawWithGnuplot(
      "report",
      ReportScript(points, EvaluateTitration(points, request.conditions), facts,
                   request.outputPath),
      request.outputPath);
}
