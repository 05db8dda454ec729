// plot: a titration or a log record (CSV or NDJSON, of one or more sessions)
// drawn by gnuplot, once it is known that there is something to draw.

#include "lab/report/plot_command.h"

#include <fmt/format.h>

#include "lab/analysis/titration_file.h"
#include "lab/analysis/titration_text.h"
#include "lab/common/exit_status.h"
#include "lab/common/live_status.h"
#include "lab/report/plot.h"
#include "lab/report/plot_record.h"

int RunPlot(const PlotRequest& request) {
  PlotRecord record;
  std::string why;
  if (!ReadPlotRecord(request.csvPath, record, why)) {
    Message(fmt::format("plot: {} is no record of phm210-lab: {}",
                        request.csvPath, why));
    return kExitUsage;
  }
  if (record.tooManyPoints) {
    Message(fmt::format("plot: {} has more than {} points: no titration",
                        request.csvPath, kMostPlotPoints));
    return kExitUsage;
  }
  const bool titration = record.kind == PlotRecord::Kind::Titration;
  // A titration's form is said where its points are read, below.
  if (!titration && !record.form.empty()) {
    Message(fmt::format("plot: {} read as a spreadsheet's CSV: {}",
                        request.csvPath, record.form));
  }
  if (titration) {
    // A titration is drawn from the points analyse and report take, so
    // that the picture's end points are theirs; what was changed to get
    // them is said here, as it is in their results.
    PreparedTitration prepared;
    if (const int status =
            ReadPreparedTitration(request.csvPath, "plot", prepared);
        status != kExitDone) {
      return status;
    }
    for (const std::string& line : AdjustmentLines(prepared.adjustments)) {
      Message(fmt::format("plot: {}: {}", request.csvPath, line));
    }
    record.titration = std::move(prepared.points);
  }
  const std::size_t points =
      titration ? record.titration.size() : record.log.points.size();
  if (points < 2) {
    Message(
        fmt::format("plot: {} has {} row{} with a reading; a curve needs "
                    "at least two",
                    request.csvPath, points, points == 1 ? "" : "s"));
    return kExitNoReading;
  }
  const PlotFormat format = PlotFormatFor(request.outputPath);
  const std::string script =
      titration ? TitrationScript(record.titration, format, request.outputPath)
                : LogScript(record.log, format, request.outputPath);
  if (script.empty()) {
    Message(fmt::format("plot: {} logs no channel", request.csvPath));
    return kExitUsage;
  }
  return DrawWithGnuplot("plot", script, request.outputPath);
}
