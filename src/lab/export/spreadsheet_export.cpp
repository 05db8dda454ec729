#include "lab/export/spreadsheet_export.h"

#include <fmt/format.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include "lab/analysis/titration_file.h"
#include "lab/analysis/titration_text.h"
#include "lab/common/exit_status.h"
#include "lab/common/live_status.h"
#include "lab/common/quoted_input.h"
#include "lab/common/record_lines.h"
#include "lab/common/spreadsheet_csv.h"
#include "lab/common/trimmed.h"
#include "lab/common/uncertain_text.h"
#include "lab/report/plot.h"
#include "lab/report/plot_record.h"

namespace {

// ---- Names ----

// A record's column as a spreadsheet's header shows it: with its unit.
constexpr struct {
  std::string_view column;
  std::string_view header;
} kHeaders[] = {
    {"volume_ml", "Volume (mL)"},
    {"ph", "pH"},
    {"mv", "Potential (mV)"},
    {"temp_c",
     "Temperature (\xC2\xB0"
     "C)"},
    {"waited_s", "Waited (s)"},
    {"elapsed_s", "Elapsed (s)"},
};

std::string HeaderOf(const std::string& column) {
  for (const auto& entry : kHeaders) {
    if (entry.column == column) return std::string(entry.header);
  }
  return column;
}

// A cell holds at most 32767 characters; a longer text (no record has one)
// is cut, and says so, rather than left out.
constexpr std::size_t kMostCellBytes = 32000;

// Text as a cell holds it: XML takes no control byte and no broken UTF-8,
// so those are escaped as a trace writes them.
std::string CellText(std::string_view text) {
  std::string safe = TerminalSafe(text);
  if (safe.size() <= kMostCellBytes) return safe;
  std::size_t cut = kMostCellBytes;
  while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return safe.substr(0, cut) + "...";
}

// "=Sheet!$A$2:$A$9": a column's rows, for a chart.
std::string Range(std::string_view sheet, int column, std::size_t firstRow,
                  std::size_t lastRow) {
  const char letter = static_cast<char>('A' + column);
  return fmt::format("='{}'!${}${}:${}${}", sheet, letter, firstRow + 1, letter,
                     lastRow + 1);
}

// ---- The workbook ----

class Workbook {
 public:
  explicit Workbook(const std::string& path) {
    lxw_workbook_options options = {};
    // Rows go to the file as they are written, so that a long log takes
    // no more memory than a short one.
    options.constant_memory = LXW_TRUE;
    book_ = workbook_new_opt(path.c_str(), &options);
    if (book_ == nullptr) return;
    header_ = workbook_add_format(book_);
    format_set_bold(header_);
  }
  ~Workbook() {
    // A workbook never closed still holds its temporary files.
    if (book_ != nullptr) workbook_close(book_);
  }
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  bool IsOpen() const { return book_ != nullptr; }
  lxw_workbook* Book() { return book_; }
  lxw_format* Header() { return header_; }

  // A number shown to `decimals` places; the cell keeps every digit.
  lxw_format* Decimals(int decimals) {
    const auto found = decimals_.find(decimals);
    if (found != decimals_.end()) return found->second;
    lxw_format* format = workbook_add_format(book_);
    const std::string code =
        decimals > 0
            ? "0." + std::string(static_cast<std::size_t>(decimals), '0')
            : "0";
    format_set_num_format(format, code.c_str());
    decimals_[decimals] = format;
    return format;
  }

  // Writes the file; false when it cannot.
  bool Close() {
    const lxw_error error = workbook_close(book_);
    book_ = nullptr;
    return error == LXW_NO_ERROR;
  }

 private:
  lxw_workbook* book_ = nullptr;
  lxw_format* header_ = nullptr;
  std::map<int, lxw_format*> decimals_;
};

void WriteText(lxw_worksheet* sheet, std::size_t row, int column,
               std::string_view text, lxw_format* format = nullptr) {
  worksheet_write_string(sheet, static_cast<lxw_row_t>(row),
                         static_cast<lxw_col_t>(column), CellText(text).c_str(),
                         format);
}

void WriteNumber(lxw_worksheet* sheet, std::size_t row, int column,
                 double value, lxw_format* format = nullptr) {
  worksheet_write_number(sheet, static_cast<lxw_row_t>(row),
                         static_cast<lxw_col_t>(column), value, format);
}

// ---- The record, copied cell by cell ----

struct CopiedRecord {
  std::vector<std::string> columns;  // as records name them
  std::size_t rows = 0;              // below the header
  std::size_t notes = 0;
  std::string problem;  // why it could not be copied whole
};

// The record's rows on `data` (numbers as numbers, text as text, an empty
// cell left empty) and its '#' lines on `notes`, in the form the column
// line sets.
CopiedRecord CopyRecord(const std::string& path, Workbook& book,
                        lxw_worksheet* data, lxw_worksheet* notes) {
  CopiedRecord copied;
  RecordLines lines(path);
  CsvForm form;
  bool byteOrderMark = false;
  std::string line;
  worksheet_set_column(notes, 0, 0, 60, nullptr);
  WriteText(notes, 0, 0, "Lines of the record's header", book.Header());
  for (bool first = true; lines.Next(line); first = false) {
    if (first && line.starts_with(kByteOrderMark)) {
      line.erase(0, kByteOrderMark.size());
      byteOrderMark = true;
    }
    if (line.starts_with('#')) {
      if (copied.notes < kMostSheetRows)
        WriteText(notes, ++copied.notes, 0, line);
      continue;
    }
    if (Trimmed(line).empty()) continue;
    if (copied.columns.empty()) {
      if (line.starts_with('{')) {
        copied.problem =
            "it is NDJSON; export takes a CSV record (log --format csv)";
        return copied;
      }
      form = CsvFormOf(line, byteOrderMark);
      // Wide enough for a header with its unit, and for a time.
      worksheet_set_column(data, 0, 1, 14, nullptr);
      worksheet_set_column(data, 2, 9, 18, nullptr);
      int column = 0;
      for (const std::string& written : CsvCells(line, form)) {
        copied.columns.push_back(RecordColumnName(written));
        WriteText(data, 0, column++, HeaderOf(copied.columns.back()),
                  book.Header());
      }
      continue;
    }
    const std::vector<std::string> cells = CsvCells(line, form);
    if (std::all_of(cells.begin(), cells.end(), [](const std::string& cell) {
          return Trimmed(cell).empty();
        })) {
      continue;
    }
    if (copied.rows >= kMostSheetRows) {
      copied.problem =
          fmt::format("it has more than {} rows, which a sheet cannot hold",
                      kMostSheetRows);
      return copied;
    }
    ++copied.rows;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const std::string_view cell = Trimmed(cells[i]);
      if (cell.empty()) continue;
      const int column = static_cast<int>(i);
      if (const std::optional<double> number = CsvNumber(cell, form)) {
        WriteNumber(data, copied.rows, column, *number);
      } else {
        WriteText(data, copied.rows, column, cell);
      }
    }
  }
  return copied;
}

// A scatter chart of one column against another, placed on `sheet`.
lxw_chart* Chart(Workbook& book, std::string_view title, std::string_view xName,
                 std::string_view yName) {
  lxw_chart* chart =
      workbook_add_chart(book.Book(), LXW_CHART_SCATTER_STRAIGHT_WITH_MARKERS);
  chart_title_set_name(chart, std::string(title).c_str());
  chart_axis_set_name(chart->x_axis, std::string(xName).c_str());
  chart_axis_set_name(chart->y_axis, std::string(yName).c_str());
  chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
  return chart;
}

void AddSeries(lxw_chart* chart, std::string_view sheet, int xColumn,
               int yColumn, std::size_t rows, std::string_view name) {
  lxw_chart_series* series =
      chart_add_series(chart, Range(sheet, xColumn, 1, rows).c_str(),
                       Range(sheet, yColumn, 1, rows).c_str());
  chart_series_set_name(series, std::string(name).c_str());
}

// ---- A titration's own sheets ----

constexpr std::string_view kCurveSheet = "Curve";

// The points analyse takes, and the slope between each two: the data of
// the charts.
void WriteCurve(Workbook& book, lxw_worksheet* sheet,
                const std::vector<TitrationPoint>& points) {
  constexpr std::string_view kColumns[] = {"Volume (mL)", "pH",
                                           "Mid volume (mL)", "dpH/dV (pH/mL)"};
  worksheet_set_column(sheet, 0, 3, 16, nullptr);
  for (int column = 0; column < 4; ++column) {
    WriteText(sheet, 0, column, kColumns[column], book.Header());
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    WriteNumber(sheet, i + 1, 0, points[i].volumeMl);
    WriteNumber(sheet, i + 1, 1, points[i].ph);
    if (i + 1 < points.size()) {
      const double step = points[i + 1].volumeMl - points[i].volumeMl;
      WriteNumber(sheet, i + 1, 2,
                  (points[i].volumeMl + points[i + 1].volumeMl) / 2);
      WriteNumber(sheet, i + 1, 3, (points[i + 1].ph - points[i].ph) / step);
    }
  }
  // pH above, its slope below on the same volumes: a second axis is not
  // to be had from the library, and two charts read as easily.
  lxw_chart* curve = Chart(book, "Titration curve", "Volume (mL)", "pH");
  AddSeries(curve, kCurveSheet, 0, 1, points.size(), "pH");
  lxw_chart* slope =
      Chart(book, "Slope of the curve", "Volume (mL)", "dpH/dV (pH/mL)");
  AddSeries(slope, kCurveSheet, 2, 3, points.size() - 1, "dpH/dV");
  for (lxw_chart* chart : {curve, slope}) {
    chart_axis_set_min(chart->x_axis, points.front().volumeMl);
    chart_axis_set_max(chart->x_axis, points.back().volumeMl);
  }
  worksheet_insert_chart(sheet, 1, 5, curve);
  worksheet_insert_chart(sheet, 17, 5, slope);
}

// One row of the results sheet.
struct ResultRow {
  std::string quantity;
  std::optional<double> value;
  std::optional<double> uncertainty;  // standard
  std::optional<double> expanded;     // the budget's, with its k
  std::optional<double> coverageFactor;
  std::string unit;
  std::string method;  // or, without a value, why there is none
  // The places a value without an uncertainty is shown to: a reading's
  // (pH to 0.01, a burette to 0.01 mL); -1 for every digit.
  int decimalsWithout = -1;
};

ResultRow EstimateRow(std::string quantity, const Estimate& estimate,
                      std::string unit, std::string method) {
  return {std::move(quantity), estimate.value, estimate.uncertainty,
          std::nullopt,        std::nullopt,   std::move(unit),
          std::move(method)};
}

template <typename T>
ResultRow ReasonRow(std::string quantity, const Reasoned<T>& figure,
                    std::string unit) {
  return {std::move(quantity), std::nullopt,    std::nullopt,      std::nullopt,
          std::nullopt,        std::move(unit), figure.reason.text};
}

// The concentration's uncertainty budget: the combined and the expanded
// uncertainty, each source's share, and the comparison with the expected
// value where one was given.
void AddBudgetRows(const ConcentrationEstimate& found,
                   std::vector<ResultRow>& rows) {
  const ConcentrationBudget& budget = found.budget;
  if (budget.contributions.empty()) return;
  rows.push_back({"Concentration, uncertainty budget", budget.valueMolar,
                  budget.combinedMolar, budget.expandedMolar,
                  budget.coverageFactor, "mol/L",
                  fmt::format("combined from the sources below; the largest: "
                              "{}",
                              budget.contributions[budget.largest].source)});
  for (const BudgetContribution& source : budget.contributions) {
    rows.push_back({"Budget, " + source.source, std::nullopt,
                    source.contributionMolar, std::nullopt, std::nullopt,
                    "mol/L",
                    fmt::format("{} (its own: {:.2g} {})", source.how,
                                source.standardUncertainty, source.unit)});
  }
  if (found.comparison) {
    rows.push_back(
        {"Normalised deviation from the expected value",
         found.comparison->normalisedDeviation, std::nullopt, std::nullopt,
         std::nullopt, "",
         fmt::format("|c - {}| / u(c): {}", found.comparison->expectedMolar,
                     found.comparison->agrees ? "agrees (at most 2)"
                                              : "does not agree (above 2)"),
         2});
  }
}

std::vector<ResultRow> ResultRows(const TitrationEvaluation& evaluation) {
  std::vector<ResultRow> rows;
  for (std::size_t i = 0; i < evaluation.equivalences.size(); ++i) {
    const FoundEquivalence& found = evaluation.equivalences[i];
    const std::string name = fmt::format("End point {}", i + 1);
    rows.push_back(EstimateRow(name + ", volume",
                               {found.volumeMl, found.uncertaintyMl}, "mL",
                               "peak of dpH/dV"));
    rows.push_back({name + ", pH", found.ph, std::nullopt, std::nullopt,
                    std::nullopt, "", "on the curve at the end point", 2});
  }
  if (evaluation.equivalences.empty()) {
    rows.push_back({"End point", std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt, "mL",
                    "no peak of dpH/dV reaches the threshold"});
  }
  if (evaluation.gran.value) {
    rows.push_back(EstimateRow("End point 1, Gran",
                               evaluation.gran.value->volumeMl, "mL",
                               "Gran: " + evaluation.gran.value->function));
  } else {
    rows.push_back(ReasonRow("End point 1, Gran", evaluation.gran, "mL"));
  }
  if (evaluation.tangents.value) {
    rows.push_back({"End point 1, parallel tangents",
                    evaluation.tangents.value->volumeMl, std::nullopt,
                    std::nullopt, std::nullopt, "mL", "parallel tangents", 2});
  } else {
    rows.push_back(
        ReasonRow("End point 1, parallel tangents", evaluation.tangents, "mL"));
  }
  if (evaluation.pKa.value) {
    rows.push_back(EstimateRow("pKa", *evaluation.pKa.value, "",
                               "pH at half the first end point's volume"));
  } else {
    rows.push_back(ReasonRow("pKa", evaluation.pKa, ""));
  }
  if (evaluation.concentration.value) {
    const ConcentrationEstimate& found = *evaluation.concentration.value;
    rows.push_back(EstimateRow(
        "Concentration", found.molar, "mol/L",
        fmt::format("from the first end point, {} proton{} per molecule "
                    "(uncertainty: the end point's alone)",
                    found.protons, found.protons == 1 ? "" : "s")));
    AddBudgetRows(found, rows);
  } else {
    rows.push_back(
        ReasonRow("Concentration", evaluation.concentration, "mol/L"));
  }
  if (evaluation.fit.value) {
    const CurveFit& fit = *evaluation.fit.value;
    for (std::size_t i = 0; i < fit.pKas.size(); ++i) {
      rows.push_back(EstimateRow(
          fit.pKas.size() == 1 ? "pKa, fit" : fmt::format("pKa{}, fit", i + 1),
          fit.pKas[i], "", "fit of the whole curve (standard error)"));
    }
    rows.push_back(EstimateRow("Concentration, fit", fit.concentrationMolar,
                               "mol/L",
                               "fit of the whole curve (standard error)"));
  } else {
    rows.push_back(ReasonRow("Fit of the curve", evaluation.fit, ""));
  }
  return rows;
}

void WriteResults(Workbook& book, lxw_worksheet* sheet,
                  const TitrationEvaluation& evaluation) {
  constexpr std::string_view kColumns[] = {"Quantity",
                                           "Value",
                                           "Standard uncertainty",
                                           "Expanded uncertainty",
                                           "k",
                                           "Unit",
                                           "Method, or why there is no value"};
  for (int column = 0; column < 7; ++column) {
    WriteText(sheet, 0, column, kColumns[column], book.Header());
  }
  std::size_t row = 0;
  for (const ResultRow& result : ResultRows(evaluation)) {
    // A method this analysis does not evaluate gives neither.
    if (!result.value && result.method.empty()) continue;
    ++row;
    WriteText(sheet, row, 0, result.quantity);
    // Shown as metrology rounds it, to the place of the uncertainty that
    // is stated (the expanded one where there is one); the cell keeps
    // every digit.
    const auto ShownFor = [&book](const std::optional<double>& uncertainty) {
      return uncertainty && *uncertainty > 0
                 ? book.Decimals(DecimalsFor(*uncertainty))
                 : nullptr;
    };
    lxw_format* shown =
        ShownFor(result.expanded ? result.expanded : result.uncertainty);
    if (shown == nullptr && result.decimalsWithout >= 0) {
      shown = book.Decimals(result.decimalsWithout);
    }
    if (result.value) WriteNumber(sheet, row, 1, *result.value, shown);
    if (result.uncertainty && *result.uncertainty > 0) {
      WriteNumber(sheet, row, 2, *result.uncertainty,
                  ShownFor(result.uncertainty));
    }
    if (result.expanded && *result.expanded > 0) {
      WriteNumber(sheet, row, 3, *result.expanded, shown);
      WriteNumber(sheet, row, 4, *result.coverageFactor);
    }
    WriteText(sheet, row, 5, result.unit);
    WriteText(sheet, row, 6, result.method);
  }
  worksheet_set_column(sheet, 0, 0, 40, nullptr);
  worksheet_set_column(sheet, 1, 3, 20, nullptr);
  worksheet_set_column(sheet, 6, 6, 60, nullptr);
}

// ---- A log's charts ----

// The log's curves as plot draws them, on a sheet of their own: the time
// since the first session's start (appended sessions follow on instead of
// starting again at 0), an empty row at each gap (a new session, a port
// gone, a failed reading) so that the charts break there, and a chart of
// each logged channel against the time.
void WriteLogCurves(Workbook& book, lxw_worksheet* sheet,
                    const LogCurves& curves) {
  worksheet_set_column(sheet, 0, 3, 18, nullptr);
  WriteText(sheet, 0, 0, "Time since the first start (s)", book.Header());
  std::vector<std::size_t> channels;
  for (std::size_t channel = 0; channel < kLabChannelCount; ++channel) {
    if (!curves.logged[channel]) continue;
    channels.push_back(channel);
    WriteText(sheet, 0, static_cast<int>(channels.size()),
              HeaderOf(std::string(kLabChannels[channel].column)),
              book.Header());
  }
  std::size_t row = 0;
  for (const LogPoint& point : curves.points) {
    if (point.breakBefore && row > 0) ++row;
    ++row;
    WriteNumber(sheet, row, 0, point.seconds);
    for (std::size_t i = 0; i < channels.size(); ++i) {
      if (const auto value = point.values[channels[i]]) {
        WriteNumber(sheet, row, static_cast<int>(i + 1), *value);
      }
    }
  }
  if (row < 2) return;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const std::string header =
        HeaderOf(std::string(kLabChannels[channels[i]].column));
    lxw_chart* chart =
        Chart(book, header, "Time since the first start (s)", header);
    AddSeries(chart, kCurveSheet, 0, static_cast<int>(i + 1), row, header);
    worksheet_insert_chart(sheet, static_cast<lxw_row_t>(1 + 16 * i),
                           static_cast<lxw_col_t>(channels.size() + 2), chart);
  }
}

// ---- The run ----

// Where the workbook is written before it replaces the output: beside it,
// so that the rename stays on one file system.
std::string PartialPath(const std::string& outputPath) {
  const std::filesystem::path output(outputPath);
  return (output.parent_path() /
          ("." + output.filename().string() + ".partial"))
      .string();
}

int Refused(const ExportRequest& request, const std::string& why) {
  Message(fmt::format("export: {} is no record of phm210-lab: {}",
                      request.csvPath, why));
  return kExitUsage;
}

}  // namespace

int RunExport(const ExportRequest& request) {
  PlotRecord record;
  std::string why;
  if (!ReadPlotRecord(request.csvPath, record, why)) {
    return Refused(request, why);
  }
  const bool titration = record.kind == PlotRecord::Kind::Titration;
  PreparedTitration prepared;
  if (titration) {
    if (const int status =
            ReadPreparedTitration(request.csvPath, "export", prepared);
        status != kExitDone) {
      return status;
    }
    for (const std::string& line : AdjustmentLines(prepared.adjustments)) {
      Message(fmt::format("export: {}: {}", request.csvPath, line));
    }
    if (prepared.points.size() < 2) {
      Message(
          fmt::format("export: {} has {} point{}; an analysis needs at "
                      "least two",
                      request.csvPath, prepared.points.size(),
                      prepared.points.size() == 1 ? "" : "s"));
      return kExitNoReading;
    }
  } else if (!record.form.empty()) {
    Message(fmt::format("export: {} read as a spreadsheet's CSV: {}",
                        request.csvPath, record.form));
  }
  if (const std::string problem = PlotOutputProblem(request.outputPath);
      !problem.empty()) {
    Message(fmt::format("export: cannot write {}: {}", request.outputPath,
                        problem));
    return kExitOutputFailed;
  }

  const std::string partial = PartialPath(request.outputPath);
  std::string problem;       // in the record
  bool writeFailed = false;  // of the workbook
  {
    Workbook book(partial);
    writeFailed = !book.IsOpen();
    if (!writeFailed) {
      const std::string_view dataName = titration ? "Points" : "Log";
      lxw_worksheet* data =
          workbook_add_worksheet(book.Book(), std::string(dataName).c_str());
      lxw_worksheet* curve =
          workbook_add_worksheet(book.Book(), std::string(kCurveSheet).c_str());
      lxw_worksheet* results =
          titration ? workbook_add_worksheet(book.Book(), "Results") : nullptr;
      lxw_worksheet* notes = workbook_add_worksheet(book.Book(), "Header");
      const CopiedRecord copied =
          CopyRecord(request.csvPath, book, data, notes);
      problem = copied.problem;
      if (problem.empty()) {
        if (titration) {
          WriteCurve(book, curve, prepared.points);
          WriteResults(book, results,
                       EvaluateTitration(prepared.points, request.conditions));
        } else {
          WriteLogCurves(book, curve, record.log);
        }
        writeFailed = !book.Close();
      }
    }
  }
  std::error_code error;
  if (!problem.empty() || writeFailed) {
    std::filesystem::remove(partial, error);
    if (!problem.empty()) return Refused(request, problem);
    Message(fmt::format("export: cannot write {}", request.outputPath));
    return kExitOutputFailed;
  }
  std::filesystem::rename(partial, request.outputPath, error);
  if (error) {
    std::filesystem::remove(partial, error);
    Message(fmt::format("export: cannot write {}: {}", request.outputPath,
                        error.message()));
    return kExitOutputFailed;
  }
  return kExitDone;
}
