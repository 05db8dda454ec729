// plot: a titration or a log CSV drawn by gnuplot.

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "lab/lab_commands.h"
#include "lab/live_status.h"
#include "lab/number_text.h"
#include "lab/plot.h"
#include "lab/value_text.h"

namespace {

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream stream(line);
  std::string cell;
  while (std::getline(stream, cell, ',')) cells.push_back(cell);
  if (!line.empty() && line.back() == ',') cells.emplace_back();
  return cells;
}

// Comment lines ("# ...") are skipped; the first other line names the
// columns.
bool ReadCsv(const std::string& path, CsvTable& table) {
  std::ifstream file(path);
  if (!file) return false;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (table.columns.empty()) {
      table.columns = Cells(line);
    } else {
      table.rows.push_back(Cells(line));
    }
  }
  return !table.columns.empty();
}

bool IsTitration(const CsvTable& table) {
  return table.columns.size() >= 2 && table.columns[0] == "volume_ml" &&
         table.columns[1] == "ph";
}

std::vector<TitrationPoint> TitrationPoints(const CsvTable& table) {
  std::vector<TitrationPoint> points;
  for (const std::vector<std::string>& row : table.rows) {
    // A row without both numbers is no point of the curve.
    double volumeMl = 0, ph = 0;
    if (row.size() >= 2 && ReadNumber(row[0], volumeMl) &&
        ReadNumber(row[1], ph)) {
      points.push_back({volumeMl, ph});
    }
  }
  return points;
}

// The cells of a log's rows go into gnuplot's script: each is read as a
// number and written back as one, and anything else is a gap, so that no
// cell can end the data or become a command of the script.
void KeepOnlyNumbers(CsvTable& table) {
  for (std::vector<std::string>& row : table.rows) {
    for (std::string& cell : row) {
      double value = 0;
      cell = ReadNumber(cell, value) ? ShortestText(value) : "";
    }
  }
}

}  // namespace

int RunPlot(const PlotRequest& request) {
  CsvTable table;
  if (!ReadCsv(request.csvPath, table)) {
    Message(
        fmt::format("plot: cannot read a CSV record from {}", request.csvPath));
    return kExitNoReading;
  }
  if (!IsTitration(table)) KeepOnlyNumbers(table);
  const PlotFormat format = PlotFormatFor(request.outputPath);
  const std::string script =
      IsTitration(table)
          ? TitrationScript(TitrationPoints(table), format, request.outputPath)
          : LogScript(table, format, request.outputPath);
  if (script.empty()) {
    Message(fmt::format("plot: {} is neither a titration nor a log record",
                        request.csvPath));
    return kExitNoReading;
  }
  return DrawWithGnuplot(script, request.outputPath);
}
