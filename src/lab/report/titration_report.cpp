#include "lab/report/titration_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "lab/analysis/titration_text.h"
#include "lab/common/value_text.h"

namespace {

// A gnuplot string in single quotes, where only a quote needs doubling; a
// line end would end the command, so it becomes a blank.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "''";
    } else if (c == '\n' || c == '\r') {
      quoted += ' ';
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// The table fills columns of this many rows; points beyond the last column
// are counted, not shown.
constexpr std::size_t kTableRows = 30;
constexpr std::size_t kTableColumns = 4;
// A table row's height, and a result line's, in parts of the page.
constexpr double kTableRowHeight = 0.0111;
constexpr double kResultLineHeight = 0.017;

// The changes made to the points are listed up to this many; the rest are
// counted, and analyse lists them all.
constexpr std::size_t kListedAdjustments = 5;

std::string TableColumn(const std::vector<TitrationPoint>& points,
                        const std::vector<std::optional<double>>& slopes,
                        std::size_t from, std::size_t to) {
  std::string text = "   V (mL)    pH  |dpH/dV|";
  for (std::size_t i = from; i < to; ++i) {
    text += fmt::format("\\n{:9.2f} {:6.2f} {:>8}", points[i].volumeMl,
                        points[i].ph,
                        slopes[i] ? fmt::format("{:.3f}", *slopes[i]) : "-");
  }
  return text;
}

}  // namespace

std::string ReportScript(const std::vector<TitrationPoint>& points,
                         const TitrationEvaluation& evaluation,
                         const ReportFacts& facts,
                         const std::string& outputPath) {
  std::string script =
      "set terminal pdfcairo size 8.27in,11.69in enhanced font 'Sans,10'\n"
      "set output " +
      Quoted(outputPath) + "\nset datafile missing 'NaN'\n";
  if (facts.decimalPoint != ".") {
    script += "set decimalsign " + Quoted(facts.decimalPoint) + "\n";
  }
  const auto forReader = [&](const std::string& text) {
    return WithDecimalPoint(text, facts.decimalPoint);
  };
  const std::vector<std::optional<double>> slopes = PhSlopes(points);
  script += "$curve << EOD\n";
  for (std::size_t i = 0; i < points.size(); ++i) {
    script += ShortestText(points[i].volumeMl) + " " +
              ShortestText(points[i].ph) + " " +
              (slopes[i] ? ShortestText(*slopes[i]) : "NaN") + "\n";
  }
  script += "EOD\n";

  // The heading and the results, in page coordinates above and below the
  // curve.
  const std::string title = facts.title.empty() ? "Titration" : facts.title;
  script += "set label " + Quoted(title) +
            " at screen 0.5, screen 0.965 center font 'Sans,18' noenhanced\n";
  std::string subtitle = facts.source;
  if (!facts.date.empty())
    subtitle += (subtitle.empty() ? "" : ", ") + facts.date;
  script += "set label " + Quoted(subtitle) +
            " at screen 0.5, screen 0.945 center noenhanced\n";
  const std::vector<std::string> lines = TitrationResultLines(
      evaluation, facts.conditions, points.size(), kPlusMinusSign);
  double y = 0.525;
  script += "set label 'Results' at screen 0.07, screen 0.545 font 'Sans,12'\n";
  for (const std::string& line : lines) {
    script += fmt::format(
        "set label {} at screen 0.07, screen {:.4f} "
        "noenhanced font 'Sans,9'\n",
        Quoted(forReader(line)), y);
    y -= kResultLineHeight;
  }
  // The changes to the points, in the room of some of the table's rows.
  std::vector<std::string> adjusted(
      facts.adjustments.begin(),
      facts.adjustments.begin() +
          static_cast<long>(
              std::min(facts.adjustments.size(), kListedAdjustments)));
  if (facts.adjustments.size() > kListedAdjustments) {
    adjusted.push_back(fmt::format(
        "and {} further changes to the points, which phm210-lab analyse lists",
        facts.adjustments.size() - kListedAdjustments));
  }
  for (const std::string& line : adjusted) {
    script += fmt::format(
        "set label {} at screen 0.07, screen {:.4f} "
        "noenhanced font 'Sans,8'\n",
        Quoted(forReader(line)), y);
    y -= kResultLineHeight;
  }
  const std::size_t tableRows =
      kTableRows -
      std::min<std::size_t>(
          kTableRows - 5,
          static_cast<std::size_t>(std::ceil(
              adjusted.size() * kResultLineHeight / kTableRowHeight)));
  script += fmt::format(
      "set label 'Points' at screen 0.07, screen {:.4f} font 'Sans,12'\n",
      y - 0.008);
  const std::size_t shown = std::min(points.size(), tableRows * kTableColumns);
  for (std::size_t column = 0; column * tableRows < shown; ++column) {
    const std::size_t from = column * tableRows;
    const std::size_t to = std::min(shown, from + tableRows);
    script += fmt::format(
        "set label \"{}\" at screen {:.3f}, screen {:.4f} font 'Mono,7.5' "
        "noenhanced\n",
        forReader(TableColumn(points, slopes, from, to)), 0.07 + 0.22 * column,
        y - 0.028);
  }
  if (shown < points.size()) {
    script += fmt::format(
        "set label 'and {} further points, in the record' at screen 0.07, "
        "screen 0.02 font 'Sans,8'\n",
        points.size() - shown);
  }

  // The marks: each equivalence point, and the half-equivalence point,
  // which is the pKa only where the curve shows a buffer region.
  for (const FoundEquivalence& point : evaluation.equivalences) {
    const std::string text = forReader(fmt::format(
        "equivalence point\\n{:.2f} mL, pH {:.2f}", point.volumeMl, point.ph));
    script += fmt::format(
        "set arrow from {0:.4f}, graph 0 to {0:.4f}, graph 1 nohead "
        "dashtype 2 lw 1.5 lc rgb '#b2182b'\n"
        "set label \"{2}\" at {0:.4f}, {1:.4f} left offset 1.5,0 "
        "tc rgb '#b2182b' front\n"
        "set object circle at {0:.4f}, {1:.4f} size char 0.6 fc rgb "
        "'#b2182b' fs solid front\n",
        point.volumeMl, point.ph, text);
  }
  if (evaluation.halfEquivalencePh && !evaluation.equivalences.empty()) {
    const double half = evaluation.equivalences.front().volumeMl / 2;
    const std::string text = forReader(fmt::format(
        "half-equivalence\\npH {:.2f}{}", *evaluation.halfEquivalencePh,
        evaluation.pKa.value ? " = pKa" : " (no pKa: no buffer region)"));
    script += fmt::format(
        "set label \"{2}\" at {1:.4f}, {0:.4f} offset 0,2.2 center front\n"
        "set object circle at {1:.4f}, {0:.4f} size char 0.45 fc rgb "
        "'#2166ac' fs empty border lc rgb '#2166ac' lw 2 front\n",
        *evaluation.halfEquivalencePh, half, text);
  }
  double highestSlope = 0;
  for (const std::optional<double>& slope : slopes) {
    if (slope) highestSlope = std::max(highestSlope, std::fabs(*slope));
  }
  // The whole dpH/dV curve, never cut at its peak.
  script += fmt::format(
      "set origin 0, 0.57\nset size 1, 0.36\n"
      "set lmargin 10\nset rmargin 10\n"
      "set grid\nset key top left box opaque\nset border lw 1.2\n"
      "set xlabel 'Volume of titrant added (mL)'\nset ylabel 'pH'\n"
      "set y2label '|dpH/dV| (pH/mL)'\nset ytics nomirror\nset y2tics\n"
      "set yrange [0:14]\nset y2range [0:{:.4f}]\n"
      "plot $curve using 1:2 with linespoints lw 2 pt 7 ps 0.5 "
      "lc rgb '#2166ac' title 'pH', \\\n"
      "     $curve using 1:3 axes x1y2 with lines lw 1.5 dt 2 "
      "lc rgb '#4d9221' title '|dpH/dV|'\n",
      highestSlope > 0 ? highestSlope * 1.08 : 1.0);
  return script;
}
