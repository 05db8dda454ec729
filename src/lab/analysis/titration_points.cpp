#include "lab/analysis/titration_points.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/escaped_bytes.h"
#include "lab/common/record_lines.h"
#include "lab/common/spreadsheet_csv.h"
#include "lab/common/trimmed.h"
#include "lab/common/value_text.h"

namespace {

// ---- Reading ----

constexpr std::string_view kTitrateComment = "# phm210-lab";

// Columns of titrate's record that hold a number when they hold anything.
constexpr std::string_view kNumberColumns[] = {"mv", "temp_c", "waited_s"};

// The row as a refusal quotes it: short, every byte that is no printable
// ASCII escaped, so that nothing in the file can act on the terminal.
std::string EchoedRow(std::string_view row) {
  const bool cut = row.size() > kEchoedRowBytes;
  return "'" + EscapedBytes(row.substr(0, kEchoedRowBytes), '\'') + "'" +
         (cut ? "..." : "");
}

// A row that is one cell: cells split at something else than the column
// line's separator.
std::string CellHint(std::string_view cell, const CsvForm& form) {
  if (cell.find_first_of(";\t") == std::string_view::npos) return "";
  if (form.separator == ',') return " (cells are separated by commas)";
  return fmt::format(" (cells are separated by {}, as in the column line)",
                     form.separator == '\t' ? "tabs" : "';'");
}

// A cell count that a decimal comma may explain: only in a ',' file.
std::string DecimalCommaHint(const CsvForm& form) {
  if (form.TakesDecimalComma()) return "";
  return " (a decimal comma? the numbers of a record take a point: 8.73)";
}

// Why the row is no point, or none: then `row` holds it.
std::optional<std::string> RowProblem(const std::vector<std::string>& columns,
                                      const std::vector<std::string>& cells,
                                      CsvForm& form, TitrationRow& row) {
  const auto NumberOf = [&form](std::string_view cell) {
    return CsvNumber(cell, form);
  };
  if (cells.size() > columns.size()) {
    return fmt::format("{} cells, more than the {} columns{}", cells.size(),
                       columns.size(), DecimalCommaHint(form));
  }
  // A row has every column, or the volume and the pH alone (a point added
  // by hand); three cells under six columns is a pH cut at its comma.
  if (cells.size() > 2 && cells.size() < columns.size()) {
    return fmt::format("{} cells where the column line has {}{}", cells.size(),
                       columns.size(), DecimalCommaHint(form));
  }
  const std::string_view volumeCell = Trimmed(cells[0]);
  if (volumeCell.empty()) return std::string("no volume");
  const std::optional<double> volume = NumberOf(volumeCell);
  if (!volume) {
    return "its volume is no number" +
           std::string(cells.size() == 1 ? CellHint(volumeCell, form) : "");
  }
  if (*volume < 0) return std::string("its volume is negative");
  const std::string_view phCell =
      cells.size() > 1 ? Trimmed(cells[1]) : std::string_view();
  if (phCell.empty()) return std::string("a volume without a pH");
  const std::optional<double> ph = NumberOf(phCell);
  if (!ph) return std::string("its pH is no number");
  if (*ph < kLowestPh || *ph > kHighestPh) {
    return fmt::format(
        "its pH is outside {:g} to {:g}, which no meter reads (a missing "
        "decimal point?)",
        kLowestPh, kHighestPh);
  }
  for (std::size_t i = 2; i < cells.size(); ++i) {
    const std::string_view cell = Trimmed(cells[i]);
    const bool numberColumn =
        std::find(std::begin(kNumberColumns), std::end(kNumberColumns),
                  columns[i]) != std::end(kNumberColumns);
    if (numberColumn && !cell.empty() && !NumberOf(cell)) {
      return fmt::format("its {} is no number", columns[i]);
    }
  }
  row.volumeMl = *volume;
  row.ph = *ph;
  row.phText = std::string(phCell);
  return std::nullopt;
}

bool IsBlankRow(const std::vector<std::string>& cells) {
  return std::all_of(cells.begin(), cells.end(), [](const std::string& cell) {
    return Trimmed(cell).empty();
  });
}

std::vector<std::string> TrimmedCells(const std::string& line,
                                      const CsvForm& form) {
  std::vector<std::string> cells = CsvCells(line, form);
  for (std::string& cell : cells) cell = std::string(Trimmed(cell));
  return cells;
}

// A spreadsheet's column names, said when they are not the record's own.
std::string ReadFormText(const CsvForm& form,
                         const std::vector<std::string>& written) {
  std::string text = CsvFormText(form);
  if (written[0] != "volume_ml" || written[1] != "ph") {
    text += fmt::format("{}columns {} and {} as volume_ml and ph",
                        text.empty() ? "" : ", ", EchoedRow(written[0]),
                        EchoedRow(written[1]));
  }
  return text;
}

// ---- Preparation ----

// A point on its way to the evaluation, with the rows it comes from.
struct LinedPoint {
  double volumeMl;
  double ph;
  std::vector<std::size_t> lines;
  std::string phText;
};

std::string Volume(double ml) { return ShortestText(ml) + " mL"; }

// "line 5", "lines 5 and 6", "lines 5, 6 and 7".
std::string LineList(const std::vector<std::size_t>& lines) {
  std::string text = lines.size() == 1 ? "line " : "lines ";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += i + 1 == lines.size() ? " and " : ", ";
    text += std::to_string(lines[i]);
  }
  return text;
}

// Which rows, in the file's order, make the longest run of volumes that
// never fall: the fewest rows are then out of order. Of runs as long, the
// one of the earliest rows: the row that falls below the one before it is
// the odd one, not that one.
std::vector<bool> InLongestRisingRun(const std::vector<TitrationRow>& rows) {
  // longest[i]: the longest such run that begins at row i, found from the
  // end by patience sorting of the negated volumes.
  std::vector<std::size_t> longest(rows.size());
  std::vector<double> tails;
  for (std::size_t i = rows.size(); i-- > 0;) {
    const double value = -rows[i].volumeMl;
    const auto at = std::upper_bound(tails.begin(), tails.end(), value);
    longest[i] = static_cast<std::size_t>(at - tails.begin()) + 1;
    if (at == tails.end()) {
      tails.push_back(value);
    } else {
      *at = value;
    }
  }
  std::vector<bool> inRun(rows.size(), false);
  std::size_t wanted = tails.size();
  std::optional<double> last;
  for (std::size_t i = 0; i < rows.size() && wanted > 0; ++i) {
    if (longest[i] == wanted && (!last || rows[i].volumeMl >= *last)) {
      inRun[i] = true;
      last = rows[i].volumeMl;
      --wanted;
    }
  }
  return inRun;
}

// The rows in volume order: a titrate record's rows that break its order
// are left out, a typed file's are put in their place.
std::vector<TitrationRow> Ordered(const TitrationRows& read,
                                  std::vector<TitrationAdjustment>& said) {
  const std::vector<TitrationRow>& rows = read.rows;
  const std::vector<bool> inRun = InLongestRisingRun(rows);
  std::vector<TitrationRow> ordered;
  std::optional<double> lastInRun;
  double largestSoFar = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TitrationRow& row = rows[i];
    if (inRun[i]) {
      ordered.push_back(row);
      lastInRun = row.volumeMl;
    } else if (read.takenInOrder) {
      said.push_back(
          {TitrationAdjustment::Kind::LeftOut,
           {row.line},
           row.volumeMl,
           row.ph,
           fmt::format("line {}, volume {} (pH {}){}: titrate records the "
                       "volumes rising, so this one is mistyped: left out",
                       row.line, Volume(row.volumeMl), row.phText,
                       lastInRun ? " after " + Volume(*lastInRun) : "")});
    } else {
      ordered.push_back(row);
      said.push_back(
          {TitrationAdjustment::Kind::Sorted,
           {row.line},
           row.volumeMl,
           row.ph,
           fmt::format("line {}, volume {} (pH {}) comes after {}: put in its "
                       "place by volume",
                       row.line, Volume(row.volumeMl), row.phText,
                       Volume(largestSoFar))});
    }
    largestSoFar = std::max(largestSoFar, row.volumeMl);
  }
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const TitrationRow& a, const TitrationRow& b) {
                     return a.volumeMl < b.volumeMl;
                   });
  return ordered;
}

int Decimals(std::string_view number) {
  const std::size_t point = number.find('.');
  if (point == std::string_view::npos) return 0;
  const std::size_t end = number.find_first_of("eE", point);
  return static_cast<int>(std::min<std::size_t>(
      (end == std::string_view::npos ? number.size() : end) - point - 1, 6));
}

std::string TimesText(std::size_t count) {
  return count == 2 ? "twice" : fmt::format("{} times", count);
}

// Rows of one volume become one point at their mean pH, written to one
// place more than the readings have.
std::vector<LinedPoint> Merged(const std::vector<TitrationRow>& rows,
                               std::vector<TitrationAdjustment>& said) {
  std::vector<LinedPoint> points;
  for (std::size_t from = 0; from < rows.size();) {
    std::size_t to = from + 1;
    while (to < rows.size() && rows[to].volumeMl == rows[from].volumeMl) ++to;
    if (to - from == 1) {
      points.push_back({rows[from].volumeMl,
                        rows[from].ph,
                        {rows[from].line},
                        rows[from].phText});
      from = to;
      continue;
    }
    double sum = 0;
    int decimals = 0;
    std::vector<std::size_t> lines;
    std::string readings;
    for (std::size_t i = from; i < to; ++i) {
      sum += rows[i].ph;
      decimals = std::max(decimals, Decimals(rows[i].phText));
      lines.push_back(rows[i].line);
      if (i > from) readings += i + 1 == to ? " and " : ", ";
      readings += rows[i].phText;
    }
    const double scale = std::pow(10.0, decimals + 1);
    const double mean =
        std::round(sum / static_cast<double>(to - from) * scale) / scale;
    std::sort(lines.begin(), lines.end());
    const std::string meanText = ShortestText(mean);
    said.push_back({TitrationAdjustment::Kind::Merged, lines,
                    rows[from].volumeMl, mean,
                    fmt::format("{}, volume {} given {}: merged, pH {} (mean "
                                "of {})",
                                LineList(lines), Volume(rows[from].volumeMl),
                                TimesText(to - from), meanText, readings)});
    points.push_back({rows[from].volumeMl, mean, lines, meanText});
    from = to;
  }
  return points;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<long>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The readings' scatter, from the steps that go against the curve: a
// titration curve only rises or only falls, so such a step is the meter's
// wobble. The two steps beside point `apart` are left out of it, so that a
// spike does not hide itself; 0 where no other step goes against the curve.
double ReversalScatterPh(const std::vector<LinedPoint>& points,
                         std::size_t apart) {
  const double direction = points.back().ph - points.front().ph;
  std::vector<double> against;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double step = points[i].ph - points[i - 1].ph;
    if (i != apart && i != apart + 1 && step * direction < 0) {
      against.push_back(std::fabs(step));
    }
  }
  return Median(std::move(against));
}

// A step of a spike is at least this many times the scatter, and never
// less than kSmallestSpikePh: a meter's wobble is far smaller.
constexpr double kSpikeScatters = 10;
constexpr double kSmallestSpikePh = 0.3;
// The neighbours of a spike differ by at most this part of its smaller step.
constexpr double kNeighboursAgree = 0.5;

// A titration curve only rises (an acid titrated with a base) or only falls
// (a base with an acid), so a real end point is never a spike: a single
// point whose step up (or down) is undone by the next step, its neighbours
// agreeing with each other, is a mistyped row and is left out.
std::vector<LinedPoint> WithoutSpikes(const std::vector<LinedPoint>& points,
                                      std::vector<TitrationAdjustment>& said) {
  if (points.size() < 3) return points;
  std::vector<LinedPoint> kept = {points.front()};
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    const LinedPoint &before = kept.back(), &point = points[i],
                     &after = points[i + 1];
    const double up = point.ph - before.ph, down = after.ph - point.ph;
    const double smaller = std::min(std::fabs(up), std::fabs(down));
    const bool spike =
        up * down < 0 && smaller >= kSmallestSpikePh &&
        std::fabs(after.ph - before.ph) <= kNeighboursAgree * smaller &&
        smaller >= kSpikeScatters * ReversalScatterPh(points, i);
    if (!spike) {
      kept.push_back(point);
      continue;
    }
    said.push_back(
        {TitrationAdjustment::Kind::Outlier, point.lines, point.volumeMl,
         point.ph,
         fmt::format("{}, volume {}, pH {}: far off the curve, which runs "
                     "from pH {} at {} to pH {} at {}: left out (a mistyped "
                     "volume or pH?)",
                     LineList(point.lines), Volume(point.volumeMl),
                     point.phText, ShortestText(before.ph),
                     Volume(before.volumeMl), ShortestText(after.ph),
                     Volume(after.volumeMl))});
  }
  kept.push_back(points.back());
  return kept;
}

}  // namespace

std::optional<TitrationReadProblem> ReadTitrationRows(const std::string& path,
                                                      TitrationRows& rows) {
  using Kind = TitrationReadProblem::Kind;
  RecordLines lines(path);
  if (!lines.IsOpen()) {
    std::error_code error;
    return TitrationReadProblem{Kind::NoFile,
                                std::filesystem::exists(path, error)
                                    ? "it cannot be read"
                                    : "there is no such file"};
  }
  std::vector<std::string> columns;
  std::vector<std::string> writtenColumns;
  CsvForm form;
  bool byteOrderMark = false;
  std::string line;
  for (std::size_t number = 1; lines.Next(line); ++number) {
    if (lines.Overlong() > 0) {
      return TitrationReadProblem{
          Kind::Refused,
          fmt::format("line {} is longer than {} KiB, which no row is", number,
                      kLongestRecordLine / 1024)};
    }
    if (number == 1 && line.starts_with(kByteOrderMark)) {
      line.erase(0, kByteOrderMark.size());
      byteOrderMark = true;
    }
    if (line.starts_with('#')) {
      if (line.starts_with(kTitrateComment)) rows.takenInOrder = true;
      continue;
    }
    if (columns.empty()) {
      if (Trimmed(line).empty()) continue;
      // The column line decides how every row is read.
      form = CsvFormOf(line, byteOrderMark);
      writtenColumns = TrimmedCells(line, form);
      for (const std::string& written : writtenColumns) {
        columns.push_back(RecordColumnName(written));
      }
      if (IsBlankRow(columns)) {
        columns.clear();
        continue;
      }
      if (columns.size() < 2 || columns[0] != "volume_ml" ||
          columns[1] != "ph") {
        return TitrationReadProblem{Kind::NoTitration,
                                    EchoedRow(Trimmed(line))};
      }
      continue;
    }
    // A line of blanks, or a spreadsheet's row of empty cells, is no row.
    std::vector<std::string> cells = TrimmedCells(line, form);
    if (IsBlankRow(cells)) continue;
    if (rows.rows.size() >= kMostTitrationRows) {
      return TitrationReadProblem{
          Kind::Refused,
          fmt::format("line {}: more than {} rows of points, which no "
                      "titration has",
                      number, kMostTitrationRows)};
    }
    TitrationRow row{number, 0, 0, {}};
    if (const auto problem = RowProblem(columns, cells, form, row)) {
      return TitrationReadProblem{
          Kind::Refused,
          fmt::format("line {}: {}: {}", number, *problem, EchoedRow(line))};
    }
    rows.rows.push_back(std::move(row));
  }
  if (columns.empty()) return TitrationReadProblem{Kind::NoTitration, ""};
  rows.form = ReadFormText(form, writtenColumns);
  return std::nullopt;
}

const char* AdjustmentKindName(TitrationAdjustment::Kind kind) {
  using Kind = TitrationAdjustment::Kind;
  static constexpr struct {
    Kind kind;
    const char* name;
  } kNames[] = {{Kind::Merged, "merged"},
                {Kind::Sorted, "sorted"},
                {Kind::LeftOut, "left-out"},
                {Kind::Outlier, "outlier"}};
  for (const auto& entry : kNames) {
    if (entry.kind == kind) return entry.name;
  }
  return "";
}

PreparedTitration PrepareTitration(const TitrationRows& rows) {
  PreparedTitration prepared;
  const std::vector<LinedPoint> points = WithoutSpikes(
      Merged(Ordered(rows, prepared.adjustments), prepared.adjustments),
      prepared.adjustments);
  for (const LinedPoint& point : points) {
    prepared.points.push_back({point.volumeMl, point.ph});
  }
  std::stable_sort(
      prepared.adjustments.begin(), prepared.adjustments.end(),
      [](const TitrationAdjustment& a, const TitrationAdjustment& b) {
        return a.lines.front() < b.lines.front();
      });
  return prepared;
}
