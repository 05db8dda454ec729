#include "lab/report/titration_report.h"

#include <fmt/args.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "lab/analysis/titration_points.h"
#include "lab/common/uncertain_text.h"
#include "lab/common/value_text.h"
#include "lab/report/report_words.h"

namespace {

// The page, A4 in points, and the room the text may take across it.
constexpr double kPageWidthPt = 595.3;
constexpr double kPageHeightPt = 841.9;
constexpr double kLeft = 0.07;  // of the width
constexpr double kRight = 0.95;
constexpr double kTopPt = 36;  // the first line's baseline
constexpr double kBottomPt = 812;
// The width of an average character of Sans at 1 pt, taken high so that a
// wrapped line never reaches the edge (TextWidth weighs the wide and narrow
// letters against it).
constexpr double kSansWidthPerPt = 0.66;

// Type never below 9 pt: the results and the points are set in it.
constexpr double kSmallPt = 9;
constexpr double kLinePt = 12;  // a line of 9 pt text
constexpr double kPointRowPt = 11;
constexpr double kGraphPt = 265;  // the curve's frame and its axes
constexpr double kHistogramPt = 170;

// The table of points: this many columns of (volume, pH) across the page.
constexpr std::size_t kPointColumns = 5;
constexpr double kPointColumnWidth = (kRight - kLeft) / kPointColumns;

// The changes to the points listed on the page; analyse lists them all.
constexpr std::size_t kListedAdjustments = 5;

// Option values shown on the page are cut at these lengths.
constexpr std::size_t kLongestTitle = 150;
constexpr std::size_t kLongestField = 120;

std::size_t CharacterCount(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(),
      [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

// How wide a character of Sans is against an average one: W and M twice
// as wide, i and l half; so that wrapped lines of capitals also fit.
double RelativeWidth(unsigned char c) {
  if (c == 'W' || c == 'M' || c == 'm' || c == 'w') return 1.75;
  if (c >= 'A' && c <= 'Z') return 1.35;
  if (c == 'i' || c == 'l' || c == 'j' || c == 't' || c == 'f' || c == 'r' ||
      c == ' ' || c == '.' || c == ',' || c == ':' || c == ';' || c == '\'' ||
      c == '|' || c == '!' || c == '(' || c == ')') {
    return 0.6;
  }
  return 1;
}

// The width of text in average characters (a UTF-8 character beyond ASCII
// counts as an average one: most are accented letters).
double TextWidth(const std::string& text) {
  double width = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xc0) == 0x80) continue;
    width += byte >= 0x80 ? 1 : RelativeWidth(byte);
  }
  return width;
}

// The byte where the `count`th character begins.
std::size_t ByteOfCharacter(const std::string& text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) {
      if (seen == count) return i;
      ++seen;
    }
  }
  return text.size();
}

// A gnuplot string in single quotes: nothing in it is special but the
// quote, which is doubled (no macro, escape or markup is read there).
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "''";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      quoted += ' ';
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

double ScreenY(double fromTopPt) { return 1 - fromTopPt / kPageHeightPt; }

// How many characters of a font fit across a part of the page.
std::size_t CharactersIn(double widthFraction, double fontPt) {
  return static_cast<std::size_t>(widthFraction * kPageWidthPt /
                                  (fontPt * kSansWidthPerPt));
}

// fmt's named fields, filled from a table's text.
class Filled {
 public:
  template <typename T>
  Filled& With(const char* name, const T& value) {
    store_.push_back(fmt::arg(name, value));
    return *this;
  }
  std::string In(const char* text) const { return fmt::vformat(text, store_); }

 private:
  fmt::dynamic_format_arg_store<fmt::format_context> store_;
};

// A figure and its expanded uncertainty as the page writes them: the
// expanded uncertainty to two significant digits and the value to the same
// place, as the page's note says (the text output, which states standard
// uncertainties, may show one digit more); or the value alone and a dash.
struct FigureText {
  std::string value;
  std::string expanded;
};

constexpr const char* kDash = "\xe2\x80\x94";

// The two parts of WithUncertainty's text.
std::pair<std::string, std::string> Parts(double value, double uncertainty,
                                          int fallbackDecimals) {
  const std::string both =
      WithUncertainty(value, uncertainty, fallbackDecimals, "|");
  const std::size_t bar = both.find('|');
  if (bar == std::string::npos) return {both, kDash};
  return {both.substr(0, bar), both.substr(bar + 1)};
}

FigureText Figure(double value, double standard, double coverage,
                  int fallbackDecimals, const std::string& point) {
  const auto [shown, expanded] =
      Parts(value, coverage * standard, fallbackDecimals);
  return {WithDecimalPoint(shown, point), WithDecimalPoint(expanded, point)};
}

// A figure stated with its expanded uncertainty, rounded to it (the
// concentration, as the text's "expanded, k = 2" gives it).
FigureText Expanded(double value, double expanded, int fallbackDecimals,
                    const std::string& point) {
  const auto [shown, uncertainty] = Parts(value, expanded, fallbackDecimals);
  return {WithDecimalPoint(shown, point), WithDecimalPoint(uncertainty, point)};
}

struct ResultRow {
  std::string quantity;
  FigureText figure;
  std::string unit;
  std::string method;
};

// The budget's names of its sources in the reader's words.
std::string SourceName(const std::string& source, const ReportWords& words) {
  const struct {
    const char* english;
    const char* ReportWords::*word;
  } names[] = {
      {"end point", &ReportWords::endPointSource},
      {"burette", &ReportWords::buretteSource},
      {"titrant", &ReportWords::titrantSource},
      {"sample", &ReportWords::sampleSource},
  };
  for (const auto& name : names) {
    if (source == name.english) return words.*name.word;
  }
  return source;
}

class ReportPage;

struct Layout {
  const std::vector<TitrationPoint>& points;
  const TitrationEvaluation& evaluation;
  const ReportFacts& facts;
  const ReportWords& words;
  std::string point;  // the decimal point
  double coverage;    // k

  std::string Number(double value) const {
    return WithDecimalPoint(ShortestText(value), point);
  }
  std::string Fixed(double value, int decimals) const {
    return WithDecimalPoint(fmt::format("{:.{}f}", value, decimals), point);
  }
  std::string AnalyteName() const {
    return evaluation.analyte == Analyte::Acid ? words.acid : words.base;
  }
};

std::vector<ResultRow> ResultRows(const Layout& page) {
  const ReportWords& words = page.words;
  const TitrationEvaluation& evaluation = page.evaluation;
  const double k = page.coverage;
  const std::string& point = page.point;
  std::vector<ResultRow> rows;
  const auto none = [&](const std::string& reason) {
    return Filled().With("reason", reason).In(words.none);
  };
  for (std::size_t i = 0; i < evaluation.equivalences.size(); ++i) {
    const FoundEquivalence& end = evaluation.equivalences[i];
    rows.push_back({Filled()
                        .With("n", i + 1)
                        .With("ph", page.Fixed(end.ph, 2))
                        .In(words.endPoint),
                    Figure(end.volumeMl, end.uncertaintyMl, k, 2, point), "mL",
                    words.peakMethod});
  }
  const bool found = !evaluation.equivalences.empty();
  if (evaluation.gran.value) {
    const Estimate& volume = evaluation.gran.value->volumeMl;
    rows.push_back({words.gran,
                    Figure(volume.value, volume.uncertainty, k, 2, point), "mL",
                    words.granMethod});
  } else if (found) {
    rows.push_back(
        {words.gran, {kDash, kDash}, "mL", none(evaluation.gran.reason.text)});
  }
  if (evaluation.tangents.value) {
    rows.push_back({words.tangents,
                    Figure(evaluation.tangents.value->volumeMl, 0, k, 2, point),
                    "mL", words.tangentsMethod});
  } else if (found && !evaluation.tangents.reason.text.empty()) {
    rows.push_back({words.tangents,
                    {kDash, kDash},
                    "mL",
                    none(evaluation.tangents.reason.text)});
  }
  const char* pKaName =
      evaluation.analyte == Analyte::Acid ? words.pKa : words.pKaOfConjugate;
  if (evaluation.pKa.value) {
    const Estimate& pKa = *evaluation.pKa.value;
    rows.push_back({pKaName, Figure(pKa.value, pKa.uncertainty, k, 2, point),
                    "", words.pKaMethod});
  } else if (found) {
    rows.push_back(
        {pKaName, {kDash, kDash}, "", none(evaluation.pKa.reason.text)});
  }
  const std::string concentrationName =
      Filled().With("analyte", page.AnalyteName()).In(words.concentration);
  if (evaluation.concentration.value) {
    const ConcentrationEstimate& estimate = *evaluation.concentration.value;
    const ConcentrationBudget& budget = estimate.budget;
    const bool budgeted = budget.combinedMolar > 0;
    const TitrationConditions& given = page.facts.conditions;
    std::string largest = kDash;
    if (budgeted && budget.largest < budget.contributions.size()) {
      largest = SourceName(budget.contributions[budget.largest].source, words);
    }
    rows.push_back(
        {concentrationName,
         budgeted ? Expanded(budget.valueMolar, budget.expandedMolar, 4, point)
                  : Figure(estimate.molar.value, estimate.molar.uncertainty, k,
                           4, point),
         "mol/L",
         Filled()
             .With("molar", page.Number(given.titrantMolar.value_or(0)))
             .With("n", estimate.protons)
             .With("ml", page.Number(given.sampleMl.value_or(0)))
             .With("source", largest)
             .In(words.concentrationMethod)});
    if (estimate.comparison) {
      const Comparison& comparison = *estimate.comparison;
      rows.push_back({Filled()
                          .With("molar", page.Number(comparison.expectedMolar))
                          .In(words.comparison),
                      {page.Fixed(comparison.normalisedDeviation, 2), kDash},
                      "",
                      comparison.agrees ? words.agrees : words.disagrees});
    }
  } else if (found) {
    rows.push_back({concentrationName,
                    {kDash, kDash},
                    "mol/L",
                    none(evaluation.concentration.reason.text)});
  }
  if (page.facts.monteCarlo &&
      page.facts.monteCarlo->concentrations.size() >= 2) {
    const MonteCarloResult& drawn = *page.facts.monteCarlo;
    const FigureText mean =
        Figure(drawn.meanMolar, drawn.standardDeviationMolar, k, 4, point);
    const int decimals = DecimalsFor(drawn.standardDeviationMolar);
    rows.push_back(
        {words.monteCarlo, mean, "mol/L",
         Filled()
             .With("n", drawn.draws)
             .With("low", page.Fixed(drawn.lowMolar, std::max(decimals, 0)))
             .With("high", page.Fixed(drawn.highMolar, std::max(decimals, 0)))
             .In(words.monteCarloMethod)});
  }
  if (evaluation.fit.value) {
    const CurveFit& fit = *evaluation.fit.value;
    for (std::size_t i = 0; i < fit.pKas.size(); ++i) {
      rows.push_back(
          {Filled()
               .With("n", fit.pKas.size() == 1 ? std::string()
                                               : std::to_string(i + 1))
               .In(words.fitPKa),
           Figure(fit.pKas[i].value, fit.pKas[i].uncertainty, k, 2, point), "",
           words.fitMethod});
    }
    // With the glassware's and the titrant's shares where there is a
    // budget, as the text gives it; the fit's standard error alone else.
    const bool combined = fit.concentrationCombinedMolar > 0;
    rows.push_back({words.fitConcentration,
                    Figure(fit.concentrationMolar.value,
                           combined ? fit.concentrationCombinedMolar
                                    : fit.concentrationMolar.uncertainty,
                           k, 4, point),
                    "mol/L",
                    combined ? words.fitCombinedMethod : words.fitMethod});
  }
  if (evaluation.noisePh > 0) {
    rows.push_back({words.scatter,
                    {page.Fixed(evaluation.noisePh, 3), kDash},
                    "pH",
                    words.scatterMethod});
  }
  return rows;
}

// The results table's columns: where each begins, and how wide it is.
struct Column {
  double x;
  double width;
};
constexpr Column kQuantity{kLeft, 0.26};
constexpr Column kValue{0.33, 0.11};
constexpr Column kExpanded{0.44, 0.10};
constexpr Column kUnit{0.54, 0.07};
constexpr Column kMethod{0.61, kRight - 0.61};

std::string AdjustmentLine(const TitrationAdjustment& adjustment,
                           const Layout& page) {
  const struct {
    TitrationAdjustment::Kind kind;
    const char* ReportWords::*word;
  } kinds[] = {
      {TitrationAdjustment::Kind::Merged, &ReportWords::merged},
      {TitrationAdjustment::Kind::Sorted, &ReportWords::sorted},
      {TitrationAdjustment::Kind::LeftOut, &ReportWords::leftOut},
      {TitrationAdjustment::Kind::Outlier, &ReportWords::outlier},
  };
  std::string kind;
  for (const auto& known : kinds) {
    if (known.kind == adjustment.kind) kind = page.words.*known.word;
  }
  std::string lines;
  for (const std::size_t line : adjustment.lines) {
    lines += (lines.empty() ? "" : ", ") + std::to_string(line);
  }
  return Filled()
      .With("lines", lines)
      .With("kind", kind)
      .With("ml", page.Number(adjustment.volumeMl))
      .With("ph", page.Fixed(adjustment.ph, 2))
      .In(page.words.adjustment);
}

// The decimals that show every value as the record has it, between
// `fewest` and `most`.
int DecimalsShowing(const std::vector<TitrationPoint>& points,
                    double TitrationPoint::*field, int fewest, int most) {
  int decimals = fewest;
  for (const TitrationPoint& point : points) {
    const std::string text = ShortestText(point.*field);
    const std::size_t dot = text.find('.');
    if (dot != std::string::npos) {
      decimals = std::max(decimals, static_cast<int>(text.size() - dot - 1));
    }
  }
  return std::min(decimals, most);
}

// One page's script, written from the top down.
class ReportPage {
 public:
  explicit ReportPage(double fromTopPt) : y_(fromTopPt) {}

  void Text(const std::string& text, double x, double fontPt,
            const char* font = "Sans", const char* align = "left") {
    script_ += fmt::format(
        "set label {} at screen {:.4f}, screen {:.4f} {} font '{},{}' "
        "noenhanced front\n",
        Quoted(text), x, ScreenY(y_), align, font, fontPt);
  }
  // Lines of text, wrapped to the width, each `linePt` further down.
  double Wrapped(const std::string& text, Column column, double fontPt,
                 double linePt, const char* font = "Sans") {
    const std::vector<std::string> lines =
        ::Wrapped(text, CharactersIn(column.width, fontPt));
    double y = y_;
    for (const std::string& line : lines) {
      script_ += fmt::format(
          "set label {} at screen {:.4f}, screen {:.4f} left font '{},{}' "
          "noenhanced front\n",
          Quoted(line), column.x, ScreenY(y), font, fontPt);
      y += linePt;
    }
    return static_cast<double>(lines.size()) * linePt;
  }
  void Down(double pt) { y_ += pt; }
  double Y() const { return y_; }
  std::string& Script() { return script_; }

 private:
  double y_;
  std::string script_;
};

// The rows of points that fit between a heading at `fromTopPt` and the
// page's foot.
std::size_t RowsFrom(double fromTopPt) {
  const double room = kBottomPt - 14 - fromTopPt - 2 * kLinePt;
  return room > 0 ? static_cast<std::size_t>(room / kPointRowPt) : 0;
}

// Where a page after the first begins: its title, then what it holds.
constexpr double kLaterTopPt = kTopPt + kLinePt + 12;

// The table of points from `from` to `to`, in columns of `rows` rows.
void PointTable(ReportPage& page, const Layout& layout, std::size_t from,
                std::size_t to, std::size_t rows) {
  const int volumeDecimals =
      DecimalsShowing(layout.points, &TitrationPoint::volumeMl, 2, 4);
  const int phDecimals =
      DecimalsShowing(layout.points, &TitrationPoint::ph, 2, 3);
  const double top = page.Y();
  for (std::size_t column = 0; column * rows < to - from; ++column) {
    const double x = kLeft + kPointColumnWidth * column;
    page.Text(fmt::format("{:>8} {:>6}", "V (mL)", "pH"), x, kSmallPt,
              "Mono:Bold");
    const std::size_t first = from + column * rows;
    const std::size_t last = std::min(to, first + rows);
    for (std::size_t i = first; i < last; ++i) {
      page.Down(kPointRowPt);
      page.Text(
          fmt::format("{:>8} {:>6}",
                      layout.Fixed(layout.points[i].volumeMl, volumeDecimals),
                      layout.Fixed(layout.points[i].ph, phDecimals)),
          x, kSmallPt, "Mono");
    }
    page.Down(top - page.Y());
  }
}

std::string PageNumber(const Layout& layout, std::size_t n, std::size_t of) {
  return Filled().With("n", n).With("of", of).In(layout.words.page);
}

// Bold type is wider than the regular by about this much.
constexpr double kBoldWidening = 1.1;

// A bold title's lines across the page, at most `most`, the last ending in
// an ellipsis when the title goes on.
std::vector<std::string> TitleLines(const std::string& title, double fontPt,
                                    std::size_t most) {
  const auto width = static_cast<std::size_t>(
      CharactersIn(kRight - kLeft, fontPt) / kBoldWidening);
  std::vector<std::string> lines = Wrapped(title, width);
  if (lines.size() > most) {
    lines.resize(most);
    // Room for the ellipsis: a wide letter's worth.
    std::string& last = lines.back();
    while (!last.empty() &&
           TextWidth(last) + 1.75 > static_cast<double>(width)) {
      last.erase(ByteOfCharacter(last, CharacterCount(last) - 1));
    }
    last += "\xe2\x80\xa6";
  }
  return lines;
}

// Two fields on one line of the header.
constexpr const char* kBetweenFields = "  \xc2\xb7  ";

// The header: the title, who, when and what was titrated.
void Header(ReportPage& page, const Layout& layout) {
  const ReportFacts& facts = layout.facts;
  const ReportWords& words = layout.words;
  const std::string title = Clipped(
      facts.title.empty() ? std::string(words.defaultTitle) : facts.title,
      kLongestTitle);
  const Column across{kLeft, kRight - kLeft};
  // A long title is set smaller, then over two lines.
  const double titlePt =
      TextWidth(title) * kBoldWidening <= CharactersIn(across.width, 16) ? 16
                                                                         : 12;
  for (const std::string& line : TitleLines(title, titlePt, 2)) {
    page.Text(line, 0.5, titlePt, "Sans:Bold", "center");
    page.Down(titlePt * 1.3);
  }
  page.Down(4);
  std::vector<std::string> lines;
  if (!facts.author.empty()) {
    lines.push_back(Filled()
                        .With("name", Clipped(facts.author, kLongestField))
                        .In(words.author));
  }
  if (!facts.note.empty()) lines.push_back(Clipped(facts.note, kLongestField));
  lines.push_back(
      Filled().With("date", facts.date).In(words.date) + kBetweenFields +
      Filled()
          .With("file",
                Clipped(std::filesystem::path(facts.source).filename().string(),
                        60))
          .With("n", layout.points.size())
          .In(words.record));
  const TitrationConditions& given = facts.conditions;
  lines.push_back((given.sampleMl
                       ? Filled()
                             .With("ml", layout.Number(*given.sampleMl))
                             .With("analyte", layout.AnalyteName())
                             .In(words.sample)
                       : Filled()
                             .With("analyte", layout.AnalyteName())
                             .In(words.sampleUnknown)) +
                  kBetweenFields +
                  (given.titrantMolar
                       ? Filled()
                             .With("molar", layout.Number(*given.titrantMolar))
                             .In(words.titrant)
                       : std::string(words.titrantUnknown)));
  for (const std::string& line : lines) {
    page.Down(page.Wrapped(line, across, 10, 13));
  }
}

// A mark's label above the frame, in the first free row of two.
struct Mark {
  double volumeMl;
  std::string text;
};

std::string MarksAbove(std::vector<Mark> marks, double frameTop, double xLow,
                       double xHigh) {
  std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) {
    return a.volumeMl < b.volumeMl;
  });
  // Where each row's last label ends, in parts of the frame's width.
  std::vector<double> ends(2, -1);
  std::string script;
  const double span = xHigh > xLow ? xHigh - xLow : 1;
  const double frameWidthPt = 0.78 * kPageWidthPt;
  for (const Mark& mark : marks) {
    const double half =
        TextWidth(mark.text) * kSmallPt * kSansWidthPerPt / 2 / frameWidthPt;
    const double at = (mark.volumeMl - xLow) / span;
    std::size_t row = 0;
    while (row + 1 < ends.size() && at - half < ends[row] + 0.01) ++row;
    ends[row] = at + half;
    script += fmt::format(
        "set label {} at first {:.4f}, screen {:.4f} center font 'Sans,{}' "
        "noenhanced front\n",
        Quoted(mark.text), mark.volumeMl,
        frameTop + (4 + 13 * static_cast<double>(row)) / kPageHeightPt,
        kSmallPt);
  }
  return script;
}

// The titration curve with its marks, between `topPt` and `topPt +
// kGraphPt` from the top.
std::string Graph(const Layout& layout, double topPt,
                  const std::vector<ResultRow>& rows) {
  const std::vector<TitrationPoint>& points = layout.points;
  const TitrationEvaluation& evaluation = layout.evaluation;
  const ReportWords& words = layout.words;
  const std::vector<std::optional<double>> slopes = PhSlopes(points);
  std::string script = "$curve << EOD\n";
  double highestSlope = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    script += ShortestText(points[i].volumeMl) + " " +
              ShortestText(points[i].ph) + " " +
              (slopes[i] ? ShortestText(*slopes[i]) : "NaN") + "\n";
    if (slopes[i]) highestSlope = std::max(highestSlope, std::fabs(*slopes[i]));
  }
  script += "EOD\n";
  const double xLow = points.front().volumeMl;
  const double xHigh = points.back().volumeMl;
  // Two rows of marks above the frame, the axes' labels and the key below.
  const double frameTop = ScreenY(topPt + 2 * 13 + 4);
  const double frameBottom = ScreenY(topPt + kGraphPt - 66);
  std::vector<Mark> marks;
  for (std::size_t i = 0; i < evaluation.equivalences.size(); ++i) {
    const FoundEquivalence& end = evaluation.equivalences[i];
    marks.push_back({end.volumeMl, Filled()
                                       .With("n", i + 1)
                                       .With("ml", rows[i].figure.value)
                                       .In(words.endPointMark)});
    script += fmt::format(
        "set arrow from {0:.4f}, graph 0 to {0:.4f}, graph 1 nohead "
        "dashtype 2 lw 1.5 lc rgb '#b2182b' front\n"
        "set object circle at {0:.4f}, {1:.4f} size char 0.6 fc rgb "
        "'#b2182b' fs solid front\n",
        end.volumeMl, end.ph);
  }
  if (evaluation.halfEquivalencePh && !evaluation.equivalences.empty()) {
    const double half = evaluation.equivalences.front().volumeMl / 2;
    // The pKa where the curve gives one, with the results' figure; the pH
    // read there else.
    const Reasoned<Estimate>& pKa = evaluation.pKa;
    marks.push_back(
        {half,
         pKa.value
             ? Filled()
                   .With("pka", Figure(pKa.value->value, pKa.value->uncertainty,
                                       layout.coverage, 2, layout.point)
                                    .value)
                   .In(words.halfMarkPKa)
             : Filled()
                   .With("ph", layout.Fixed(*evaluation.halfEquivalencePh, 2))
                   .In(words.halfMark)});
    script += fmt::format(
        "set arrow from {0:.4f}, graph 0 to {0:.4f}, graph 1 nohead "
        "dashtype 3 lw 1 lc rgb '#2166ac' front\n"
        "set object circle at {0:.4f}, {1:.4f} size char 0.45 fc rgb "
        "'#2166ac' fs empty border lc rgb '#2166ac' lw 2 front\n",
        half, *evaluation.halfEquivalencePh);
  }
  script += MarksAbove(marks, frameTop, xLow, xHigh);
  std::string tangents;
  if (evaluation.tangents.value) {
    const ParallelTangents& t = *evaluation.tangents.value;
    // Each line over the volumes it stands for, a little beyond.
    const double reach = std::max(0.5, (t.afterToMl - t.beforeFromMl) * 0.15);
    tangents = fmt::format(
        ", \\\n     (x >= {0} && x <= {1} ? {6} + {7} * x : NaN) with lines "
        "lw 1.5 lc rgb '#762a83' title {9}, \\\n"
        "     (x >= {2} && x <= {3} ? {8} + {7} * x : NaN) with lines lw 1.5 "
        "lc rgb '#762a83' notitle, \\\n"
        "     (x >= {4} && x <= {5} ? {10} + {7} * x : NaN) with lines lw 1.5 "
        "dt 4 lc rgb '#e08214' title {11}",
        ShortestText(t.beforeFromMl), ShortestText(t.volumeMl + reach),
        ShortestText(t.volumeMl - reach), ShortestText(t.afterToMl),
        ShortestText(t.beforeFromMl), ShortestText(t.afterToMl),
        ShortestText(t.interceptBefore), ShortestText(t.slopePhPerMl),
        ShortestText(t.interceptAfter), Quoted(words.tangentsKey),
        ShortestText(t.interceptMiddle), Quoted(words.middleKey));
  }
  script += fmt::format(
      "set lmargin at screen 0.11\nset rmargin at screen 0.89\n"
      "set tmargin at screen {:.4f}\nset bmargin at screen {:.4f}\n"
      "set grid lc rgb '#d0d0d0'\nset border lw 1.2\nset samples 1000\n"
      "set key at screen 0.5, screen {:.4f} center top horizontal samplen 2 "
      "font 'Sans,9' noenhanced\n"
      "set xlabel {} font 'Sans,10' noenhanced\nset ylabel 'pH' font "
      "'Sans,10'\n"
      "set y2label '|dpH/dV| (pH/mL)' font 'Sans,10' noenhanced\n"
      "set tics font 'Sans,9'\nset ytics nomirror\nset y2tics\n"
      "set xrange [{}:{}]\nset yrange [*<0:14<*]\nset y2range [0:{:.4f}]\n"
      "plot $curve using 1:2 with linespoints lw 2 pt 7 ps 0.4 "
      "lc rgb '#2166ac' title 'pH', \\\n"
      "     $curve using 1:3 axes x1y2 with lines lw 1.5 dt 2 "
      "lc rgb '#4d9221' title '|dpH/dV|'{}\n",
      frameTop, frameBottom, frameBottom - 36 / kPageHeightPt,
      Quoted(words.volumeAxis), ShortestText(xLow), ShortestText(xHigh),
      highestSlope > 0 ? highestSlope * 1.08 : 1.0, tangents);
  return script;
}

// The Monte Carlo draws as a histogram, with the budget's value and its
// expanded uncertainty.
std::string Histogram(const Layout& layout, const MonteCarloResult& drawn,
                      double topPt) {
  std::vector<double> values;
  for (const double value : drawn.concentrations) {
    if (std::isfinite(value)) values.push_back(value);
  }
  if (values.size() < 2) return "";
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  const std::size_t bins = std::clamp<std::size_t>(
      static_cast<std::size_t>(std::sqrt(values.size())), 5, 40);
  const double width = *high > *low ? (*high - *low) / bins : 1e-6;
  std::vector<std::size_t> counts(bins, 0);
  for (const double value : values) {
    counts[std::min(bins - 1,
                    static_cast<std::size_t>((value - *low) / width))] += 1;
  }
  std::string script = "$draws << EOD\n";
  for (std::size_t i = 0; i < bins; ++i) {
    script += ShortestText(*low + width * (static_cast<double>(i) + 0.5)) +
              " " + std::to_string(counts[i]) + "\n";
  }
  script += "EOD\n";
  // Ticks at a round step, about five across, with the decimals it needs.
  const double rough = std::max((*high - *low) / 5, 1e-12);
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  const double step = rough / power < 2   ? power
                      : rough / power < 5 ? 2 * power
                                          : 5 * power;
  const int decimals =
      std::max(0, -static_cast<int>(std::floor(std::log10(step))));
  std::string marks;
  if (const ConcentrationEstimate* found =
          layout.evaluation.concentration.value
              ? &*layout.evaluation.concentration.value
              : nullptr;
      found && found->budget.expandedMolar > 0) {
    // The budget's value and its expanded interval, which the draws check.
    const ConcentrationBudget& budget = found->budget;
    for (const double at :
         {budget.valueMolar - budget.expandedMolar, budget.valueMolar,
          budget.valueMolar + budget.expandedMolar}) {
      marks += fmt::format(
          "set arrow from {0}, graph 0 to {0}, graph 1 nohead lw 1.5 lc rgb "
          "'#b2182b' dt {1} front\n",
          ShortestText(at), at == budget.valueMolar ? 1 : 2);
    }
  }
  script += fmt::format(
      "unset label\nunset arrow\nunset object\nunset y2tics\nunset y2label\n"
      "set border lw 1.2\nset grid lc rgb '#d0d0d0'\nset xtics nomirror font "
      "'Sans,9'\nset ytics "
      "font 'Sans,9'\n"
      "set lmargin at screen 0.11\nset rmargin at screen 0.89\n"
      "set tmargin at screen {:.4f}\nset bmargin at screen {:.4f}\n"
      "set grid\nset title {} font 'Sans,10' noenhanced\nset xlabel {} font "
      "'Sans,9'\n"
      "set ylabel {} font 'Sans,9' noenhanced\nunset key\nset xtics "
      "autofreq\nset xrange [*:*]\nset yrange [0:*]\nset ytics mirror\n"
      "set boxwidth {} absolute\nset xtics {}\nset format x '%.{}f'\n{}"
      "plot $draws using 1:2 with boxes fs solid 0.5 lc rgb '#92c5de'\n",
      ScreenY(topPt + 16), ScreenY(topPt + kHistogramPt - 30),
      Quoted(Filled()
                 .With("n", drawn.draws - drawn.failed)
                 .In(layout.words.histogram)),
      Quoted(layout.words.concentrationAxis), Quoted(layout.words.draws),
      ShortestText(width * 0.9), ShortestText(step), decimals, marks);
  return script + "set format x '% h'\n";
}

// An empty frame that carries a page's labels.
constexpr const char* kTextOnly =
    "unset border\nunset tics\nunset key\nunset grid\nunset xlabel\n"
    "unset ylabel\nunset y2label\nunset title\nunset arrow\nunset object\n"
    "set lmargin at screen 0\nset rmargin at screen 1\n"
    "set tmargin at screen 1\nset bmargin at screen 0\n"
    "plot [0:1][0:1] NaN notitle\n";

struct Built {
  std::string script;
  std::size_t pages = 1;
};

Built Build(const std::vector<TitrationPoint>& points,
            const TitrationEvaluation& evaluation, const ReportFacts& facts,
            const std::string& outputPath) {
  const ReportWords& words = WordsFor(facts.language);
  const ConcentrationBudget* budget =
      evaluation.concentration.value &&
              evaluation.concentration.value->budget.combinedMolar > 0
          ? &evaluation.concentration.value->budget
          : nullptr;
  const Layout layout{points,
                      evaluation,
                      facts,
                      words,
                      DecimalPointOf(facts.language),
                      budget ? budget->coverageFactor : kCoverageFactor};
  std::string script =
      "set terminal pdfcairo size 8.27in,11.69in enhanced font 'Sans,10' "
      // cairo sets type at two thirds of the size asked for: the sizes
      // in this script are the printed ones.
      "fontscale 0.75\n"
      "set output " +
      Quoted(outputPath) +
      "\nset datafile missing 'NaN'\nset encoding utf8\n"
      "set decimalsign " +
      Quoted(layout.point) + "\n";

  ReportPage first(kTopPt);
  Header(first, layout);
  const double graphTop = first.Y();
  first.Down(kGraphPt);

  const std::vector<ResultRow> rows = ResultRows(layout);
  first.Text(words.results, kLeft, 12, "Sans:Bold");
  first.Down(kLinePt + 6);
  const std::string expandedHeading =
      Filled().With("k", layout.Number(layout.coverage)).In(words.expanded);
  const struct {
    Column column;
    std::string heading;
  } headings[] = {{kQuantity, words.quantity},
                  {kValue, words.value},
                  {kExpanded, expandedHeading},
                  {kUnit, words.unit},
                  {kMethod, words.method}};
  for (const auto& heading : headings) {
    first.Wrapped(heading.heading, heading.column, kSmallPt, kLinePt,
                  "Sans:Bold");
  }
  first.Down(kLinePt + 2);
  for (const ResultRow& row : rows) {
    const double height = std::max(
        {first.Wrapped(row.quantity, kQuantity, kSmallPt, kLinePt),
         first.Wrapped(row.figure.value, kValue, kSmallPt, kLinePt),
         first.Wrapped(row.figure.expanded, kExpanded, kSmallPt, kLinePt),
         first.Wrapped(row.unit, kUnit, kSmallPt, kLinePt),
         first.Wrapped(row.method, kMethod, kSmallPt, kLinePt)});
    first.Down(height + 1.5);
  }
  first.Down(2);
  first.Down(first.Wrapped(
      Filled().With("k", layout.Number(layout.coverage)).In(words.expandedNote),
      {kLeft, kRight - kLeft}, kSmallPt, kLinePt));
  if (!facts.adjustments.empty()) {
    first.Down(6);
    first.Text(words.adjustments, kLeft, 10, "Sans:Bold");
    first.Down(kLinePt + 2);
    const std::size_t listed =
        std::min(facts.adjustments.size(), kListedAdjustments);
    for (std::size_t i = 0; i < listed; ++i) {
      first.Down(first.Wrapped(AdjustmentLine(facts.adjustments[i], layout),
                               {kLeft, kRight - kLeft}, kSmallPt, kLinePt));
    }
    if (facts.adjustments.size() > listed) {
      first.Text(fmt::format("+ {}", facts.adjustments.size() - listed), kLeft,
                 kSmallPt);
      first.Down(kLinePt);
    }
  }
  // The histogram under the results where it fits, else at the top of the
  // next page.
  const bool withHistogram =
      facts.monteCarlo && !Histogram(layout, *facts.monteCarlo, 0).empty();
  const bool histogramFirst =
      withHistogram && first.Y() + kHistogramPt <= kBottomPt;
  std::string histogram;
  if (histogramFirst) {
    histogram = Histogram(layout, *facts.monteCarlo, first.Y());
    first.Down(kHistogramPt);
  }
  first.Down(10);
  const bool pointsFirst = points.size() <= RowsFrom(first.Y()) * kPointColumns;
  // The points of each later page, [from, to), as many pages as they need.
  std::vector<std::pair<std::size_t, std::size_t>> later;
  std::size_t from = pointsFirst ? points.size() : 0;
  double top =
      kLaterTopPt + (withHistogram && !histogramFirst ? kHistogramPt : 0);
  while (from < points.size() ||
         (withHistogram && !histogramFirst && later.empty())) {
    const std::size_t to =
        std::min(points.size(), from + std::max<std::size_t>(RowsFrom(top), 1) *
                                           kPointColumns);
    later.emplace_back(from, to);
    from = to;
    top = kLaterTopPt;
  }
  const std::size_t pages = 1 + later.size();

  const std::string pointsHeading =
      Filled().With("n", points.size()).In(words.points);
  if (pointsFirst) {
    first.Text(pointsHeading, kLeft, 12, "Sans:Bold");
    first.Down(kLinePt + 6);
    PointTable(first, layout, 0, points.size(),
               (points.size() + kPointColumns - 1) / kPointColumns);
  }
  if (pages > 1) {
    ReportPage foot(kBottomPt + 14);
    foot.Text(PageNumber(layout, 1, pages), 0.5, kSmallPt, "Sans", "center");
    first.Script() += foot.Script();
  }
  script += "set multiplot\n" + first.Script() + Graph(layout, graphTop, rows) +
            histogram + "unset multiplot\n";

  for (std::size_t n = 2; n <= pages; ++n) {
    const auto [begin, end] = later[n - 2];
    ReportPage page(kTopPt);
    page.Text(
        TitleLines(facts.title.empty() ? std::string(words.defaultTitle)
                                       : Clipped(facts.title, kLongestTitle),
                   10, 1)
            .front(),
        kLeft, 10, "Sans:Bold");
    page.Down(kLinePt + 12);
    std::string drawn;
    if (n == 2 && withHistogram && !histogramFirst) {
      drawn = Histogram(layout, *facts.monteCarlo, page.Y());
      page.Down(kHistogramPt);
    }
    if (begin < end) {
      page.Text(pointsHeading, kLeft, 12, "Sans:Bold");
      page.Down(kLinePt + 6);
      PointTable(page, layout, begin, end,
                 (end - begin + kPointColumns - 1) / kPointColumns);
    }
    ReportPage foot(kBottomPt + 14);
    foot.Text(PageNumber(layout, n, pages), 0.5, kSmallPt, "Sans", "center");
    script += "reset\nset decimalsign " + Quoted(layout.point) +
              "\nset multiplot\n" + page.Script() + foot.Script() + kTextOnly +
              drawn + "unset multiplot\n";
  }
  return {script, pages};
}

}  // namespace

std::string Clipped(const std::string& text, std::size_t longest) {
  std::string line;
  for (const char c : text) {
    line += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
  }
  if (CharacterCount(line) <= longest) return line;
  return line.substr(0, ByteOfCharacter(line, longest - 1)) + "\xe2\x80\xa6";
}

std::vector<std::string> Wrapped(const std::string& text, std::size_t width) {
  const double room = static_cast<double>(std::max<std::size_t>(width, 4));
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t blank = text.find(' ', at);
    std::string word = text.substr(
        at, blank == std::string::npos ? std::string::npos : blank - at);
    at = blank == std::string::npos ? text.size() : blank + 1;
    if (word.empty()) continue;
    while (TextWidth(word) > room) {
      if (!line.empty()) lines.push_back(std::move(line));
      line.clear();
      // As many characters as fit, at least one.
      std::size_t count = 1;
      while (TextWidth(word.substr(0, ByteOfCharacter(word, count + 1))) <=
             room) {
        ++count;
      }
      const std::size_t cut = ByteOfCharacter(word, count);
      lines.push_back(word.substr(0, cut));
      word = word.substr(cut);
    }
    if (!line.empty() && TextWidth(line + " " + word) > room) {
      lines.push_back(std::move(line));
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

std::string ReportScript(const std::vector<TitrationPoint>& points,
                         const TitrationEvaluation& evaluation,
                         const ReportFacts& facts,
                         const std::string& outputPath) {
  return Build(points, evaluation, facts, outputPath).script;
}

std::size_t ReportPages(const std::vector<TitrationPoint>& points,
                        const TitrationEvaluation& evaluation,
                        const ReportFacts& facts) {
  return Build(points, evaluation, facts, "").pages;
}
