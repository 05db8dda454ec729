// analyse and report: a recorded titration evaluated again without
// measuring, as text or JSON, or as the one-page PDF a student hands in.

#include <fmt/format.h>

#include <chrono>

#include "lab/json_fields.h"
#include "lab/lab_commands.h"
#include "lab/live_status.h"
#include "lab/log_format.h"
#include "lab/plot.h"
#include "lab/plot_record.h"
#include "lab/printed_output.h"
#include "lab/row_output.h"
#include "lab/titration_json.h"
#include "lab/titration_report.h"
#include "lab/titration_text.h"
#include "lab/value_text.h"

namespace {

// The titration's points, or the status that says why there are none.
int ReadTitration(const std::string& path, const char* command,
                  std::vector<TitrationPoint>& points) {
  PlotRecord record;
  std::string why;
  if (!ReadPlotRecord(path, record, why)) {
    Message(fmt::format("{}: {} is no record of phm210-lab: {}", command, path,
                        why));
    return kExitUsage;
  }
  if (record.kind != PlotRecord::Kind::Titration || record.tooManyPoints) {
    Message(
        fmt::format("{}: {} is no titration record (its columns begin "
                    "volume_ml,ph)",
                    command, path));
    return kExitUsage;
  }
  if (record.titration.size() < 2) {
    Message(
        fmt::format("{}: {} has {} point{}; an analysis needs at least "
                    "two",
                    command, path, record.titration.size(),
                    record.titration.size() == 1 ? "" : "s"));
    return kExitNoReading;
  }
  points = std::move(record.titration);
  return kExitDone;
}

}  // namespace

int RunAnalyse(const AnalyseRequest& request) {
  std::vector<TitrationPoint> points;
  if (const int status = ReadTitration(request.csvPath, "analyse", points);
      status != kExitDone) {
    return status;
  }
  const TitrationEvaluation evaluation =
      EvaluateTitration(points, request.conditions);
  std::string text;
  if (request.format == SummaryFormat::Json) {
    JsonFields summary;
    AddText(summary, "record", request.csvPath);
    AddInteger(summary, "points", points.size());
    AddTitrationEvaluation(summary, evaluation, request.conditions);
    text = ObjectText(summary) + "\n";
  } else {
    for (const std::string& line :
         TitrationResultLines(evaluation, request.conditions, points.size())) {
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
  std::vector<TitrationPoint> points;
  if (const int status = ReadTitration(request.csvPath, "report", points);
      status != kExitDone) {
    return status;
  }
  ReportFacts facts;
  facts.title = request.title;
  facts.source = request.csvPath;
  // The minute is enough on a page; a blank reads better there than the
  // record's "T".
  facts.date = LocalTimestamp(std::chrono::system_clock::now()).substr(0, 16);
  if (facts.date.size() > 10) facts.date[10] = ' ';
  facts.conditions = request.conditions;
  facts.decimalPoint = LocaleDecimalPoint();
  return DrawWithGnuplot(
      ReportScript(points, EvaluateTitration(points, request.conditions), facts,
                   request.outputPath),
      request.outputPath);
}
