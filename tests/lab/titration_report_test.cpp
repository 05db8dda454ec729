// The titration's results for a person: figures with their uncertainty, the
// lines of the summary, and the report drawn by gnuplot, read back from the
// PDF with pdftotext.

#include "lab/report/titration_report.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "chemistry/acid_base.h"
#include "lab/analysis/monte_carlo.h"
#include "lab/analysis/titration_text.h"
#include "lab/common/reader_language.h"
#include "lab/common/uncertain_text.h"
#include "run_program.h"
#include "scratch_files.h"

namespace {

TEST(UncertainText, UncertaintyToTwoDigitsAndTheValueAlike) {
  const struct {
    double value, uncertainty;
    const char* text;
  } cases[] = {
      {25.00123, 0.0030, "25.0012 +/- 0.0030"},
      {4.75631, 0.0070, "4.7563 +/- 0.0070"},
      {24.919, 0.101, "24.92 +/- 0.10"},
      {0.1000031, 0.0000124, "0.100003 +/- 0.000012"},
      {1234.5, 56, "1235 +/- 56"},           // a half away from zero
      {1234.6, 560, "1235 +/- 560"},         // never fewer than 0 decimals
      {-0.00001, 0.012, "0.000 +/- 0.012"},  // no minus for a zero
      {7.12345, 0, "7.123"},                 // no uncertainty: the value alone
      {7.12345, std::nan(""), "7.123"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithUncertainty(c.value, c.uncertainty), c.text) << c.value;
  }
  EXPECT_EQ(WithUncertainty(2, 0.5, 3, kPlusMinusSign), "2.00 \xc2\xb1 0.50");
}

std::vector<TitrationPoint> Curve(std::vector<double> pKas) {
  const AcidSample acid{0.1, 25, pKas};
  std::vector<TitrationPoint> points;
  for (int i = 0; i <= 40; ++i) {
    const double ml = i;
    points.push_back({ml, std::round(TitrationPh(acid, 0.1, ml) * 100) / 100});
  }
  return points;
}

// 0.1 mol/L titrant, a 25 mL sample, the default glassware.
TitrationConditions Given() {
  TitrationConditions given;
  given.titrantMolar = 0.1;
  given.sampleMl = 25;
  return given;
}
const TitrationConditions kGiven = Given();

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A strong acid's half-equivalence pH is no pKa: the summary does not show
// one, and says why there is none.
TEST(TitrationText, StrongAcidShowsNoHalfEquivalencePhAsAPKa) {
  const std::vector<TitrationPoint> points = Curve({});
  const std::string text = Joined(TitrationResultLines(
      EvaluateTitration(points, kGiven), kGiven, points.size()));
  EXPECT_NE(text.find("equivalence point: 2"), std::string::npos) << text;
  EXPECT_NE(text.find("pKa: none (no buffer region"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("half-equivalence pH:"), std::string::npos) << text;
  EXPECT_EQ(text.find("pKa (pH at half"), std::string::npos) << text;
  EXPECT_NE(text.find("fit): a strong acid"), std::string::npos) << text;
}

TEST(TitrationText, WeakAcidShowsEachFigureWithItsUncertainty) {
  const std::vector<TitrationPoint> points = Curve({4.76});
  const std::string text = Joined(TitrationResultLines(
      EvaluateTitration(points, kGiven), kGiven, points.size()));
  for (const char* part :
       {"equivalence point: 2", " mL at pH 8.7", "pKa (pH at half", "): 4.7",
        "concentration of the acid: 0.", " +/- ",
        "fit of the whole curve (standard errors of the fit): a weak acid of "
        "1 proton, pKa 4.76"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  // The printed concentration, read back, holds the true 0.1 mol/L within
  // three of its printed uncertainty (1 mL steps place the end point only
  // roughly, and the uncertainty must say so).
  std::smatch printed;
  ASSERT_TRUE(std::regex_search(
      text, printed,
      std::regex("concentration of the acid: ([0-9.]+) \\+/- ([0-9.]+) mol/L")))
      << text;
  const double molar = std::stod(printed[1]);
  const double uncertainty = std::stod(printed[2]);
  EXPECT_LE(std::fabs(molar - 0.1), 3 * uncertainty) << text;
  EXPECT_LE(uncertainty, 0.003) << text;
  // Without the titrant and the sample: the reason, not a guess.
  const std::string bare = Joined(
      TitrationResultLines(EvaluateTitration(points, {}), {}, points.size()));
  EXPECT_NE(bare.find("concentration: none (needs the titrant"),
            std::string::npos)
      << bare;
}

// The report drawn by gnuplot and read back with pdftotext -layout; empty
// when either program is missing.
std::optional<std::string> DrawnReport(
    const std::vector<TitrationPoint>& points, const ReportFacts& facts) {
  const std::optional<std::string> gnuplot = ProgramOnPath("gnuplot");
  const std::optional<std::string> pdftotext = ProgramOnPath("pdftotext");
  if (!gnuplot || !pdftotext) return std::nullopt;
  ScratchDirectory scratch("report");
  const std::string pdf = scratch / "report.pdf";
  std::ofstream(scratch / "report.gp") << ReportScript(
      points, EvaluateTitration(points, facts.conditions), facts, pdf);
  RunOptions draw;
  draw.arguments = {scratch / "report.gp"};
  const RunResult drawn = RunProgram(*gnuplot, draw);
  EXPECT_EQ(drawn.exitStatus, 0) << drawn.stderrOutput;
  // No warning either: nothing in the script was misread.
  EXPECT_EQ(drawn.stderrOutput, "");
  EXPECT_EQ(drawn.output, "");
  // Nothing runs off an edge: every word's box lies within the page, with
  // a margin.
  RunOptions boxes;
  boxes.arguments = {"-bbox", pdf, "-"};
  const RunResult words = RunProgram(*pdftotext, boxes);
  const std::regex box(
      "xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" "
      "yMax=\"([-0-9.]+)\">([^<]*)<");
  std::size_t checked = 0;
  for (auto it =
           std::sregex_iterator(words.output.begin(), words.output.end(), box);
       it != std::sregex_iterator(); ++it, ++checked) {
    const std::string word = (*it)[5];
    EXPECT_GE(std::stod((*it)[1]), 10.0) << word;
    EXPECT_GE(std::stod((*it)[2]), 10.0) << word;
    EXPECT_LE(std::stod((*it)[3]), 585.0) << word;
    EXPECT_LE(std::stod((*it)[4]), 832.0) << word;
  }
  EXPECT_GT(checked, 100u);
  RunOptions read;
  read.arguments = {"-layout", pdf, "-"};
  const RunResult text = RunProgram(*pdftotext, read);
  EXPECT_EQ(text.exitStatus, 0) << text.stderrOutput;
  return text.output;
}

std::size_t PageCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\f'));
}

#define SKIP_WITHOUT_DRAWING(text)                                      \
  if (!(text)) {                                                        \
    GTEST_SKIP()                                                        \
        << "needs gnuplot (gnuplot-nox) and pdftotext (poppler-utils)"; \
  }

TEST(TitrationReport, PdfHoldsTheHeaderTheResultsAndThePoints) {
  const std::vector<TitrationPoint> points = Curve({4.76});
  ReportFacts facts;
  facts.title = "Acetic acid in vinegar: group 3's O'Brien";
  facts.author =
      "L\xc3\xa9"
      "a Martin, Tom O'Brien";
  facts.note = "1re S2, TP 7";
  facts.source = "/home/class/points.csv";
  facts.date = "2026-12-13";
  facts.conditions = kGiven;
  const std::optional<std::string> text = DrawnReport(points, facts);
  SKIP_WITHOUT_DRAWING(text);
  for (const char* part : {"Acetic acid in vinegar: group 3's O'Brien",
                           "Author: L\xc3\xa9"
                           "a Martin, Tom O'Brien",
                           "1re S2, TP 7",
                           "Date: 2026-12-13",
                           "Record: points.csv, 41 points",
                           "Sample: 25 mL of the acid",
                           "Titrant: 0.1 mol/L",
                           "Results",
                           "Quantity",
                           "Value",
                           "U (k = 2)",
                           "Unit",
                           "Method",
                           "Equivalence point 1 (pH",
                           "peak of |dpH/dV|",
                           "pH at half the first equivalence volume",
                           "Concentration of the acid",
                           "Points (41)",
                           "V (mL)",
                           "|dpH/dV|",
                           "Volume of titrant added (mL)"}) {
    EXPECT_NE(text->find(part), std::string::npos) << part << "\n" << *text;
  }
  // The results hold the text output's figures, rounded to their expanded
  // uncertainty (k = 2) as the page's note says: the end point's volume on
  // its row and on the graph's mark, the same as the text's figure.
  const TitrationEvaluation evaluation = EvaluateTitration(points, kGiven);
  const std::string volume =
      WithUncertainty(evaluation.equivalences[0].volumeMl,
                      2 * evaluation.equivalences[0].uncertaintyMl, 2, "|");
  const std::string shown = volume.substr(0, volume.find('|'));
  EXPECT_NE(text->find("E1: " + shown + " mL"), std::string::npos) << *text;
  // On its row, with its expanded uncertainty in the next column.
  const auto onItsRow = [&text](const std::string& figure) {
    const std::size_t bar = figure.find('|');
    const auto literal = [](const std::string& part) {
      return std::regex_replace(part, std::regex("\\."), "\\.");
    };
    return std::regex_search(*text,
                             std::regex(literal(figure.substr(0, bar)) + " +" +
                                        literal(figure.substr(bar + 1)) + " "));
  };
  EXPECT_TRUE(onItsRow(volume)) << volume << "\n" << *text;
  // And the pKa at the half-equivalence mark, as on its row.
  const std::string pKa =
      WithUncertainty(evaluation.pKa.value->value,
                      2 * evaluation.pKa.value->uncertainty, 2, "|");
  EXPECT_NE(text->find("\xc2\xbd"
                       "E: pKa " +
                       pKa.substr(0, pKa.find('|'))),
            std::string::npos)
      << *text;
  EXPECT_TRUE(onItsRow(pKa)) << pKa << "\n" << *text;
  // The text output states the same end point with its standard
  // uncertainty.
  const std::string stated =
      WithUncertainty(evaluation.equivalences[0].volumeMl,
                      evaluation.equivalences[0].uncertaintyMl, 2, "|");
  EXPECT_NE(Joined(TitrationResultLines(evaluation, kGiven, points.size()))
                .find("equivalence point: " +
                      stated.substr(0, stated.find('|')) + " +/- "),
            std::string::npos);
  EXPECT_EQ(PageCount(*text), 1u);
}

// A long record: every point in the table, in order, over a second page;
// nothing cut.
TEST(TitrationReport, EveryPointOfALongRecordIsInTheTableInOrder) {
  const AcidSample acid{0.1, 25, {4.76}};
  std::vector<TitrationPoint> points;
  for (int i = 0; i <= 300; ++i) {
    const double ml = i * 40.0 / 300;
    points.push_back({std::round(ml * 100) / 100,
                      std::round(TitrationPh(acid, 0.1, ml) * 100) / 100});
  }
  ReportFacts facts;
  facts.conditions = kGiven;
  const std::optional<std::string> text = DrawnReport(points, facts);
  SKIP_WITHOUT_DRAWING(text);
  EXPECT_EQ(PageCount(*text), 2u);
  EXPECT_EQ(ReportPages(points, EvaluateTitration(points, kGiven), facts), 2u);
  EXPECT_NE(text->find("page 2 of 2"), std::string::npos);
  // The table's columns side by side, each read down, page after page.
  std::vector<std::pair<std::string, std::string>> read;
  std::istringstream pages(*text);
  std::string page;
  const std::regex pair("(-?[0-9]+\\.[0-9]+) +(-?[0-9]+\\.[0-9]+)");
  while (std::getline(pages, page, '\f')) {
    std::vector<std::vector<std::pair<std::string, std::string>>> columns;
    bool inTable = false;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("V (mL)") != std::string::npos) inTable = true;
      if (!inTable) continue;
      std::size_t column = 0;
      for (auto it = std::sregex_iterator(line.begin(), line.end(), pair);
           it != std::sregex_iterator(); ++it, ++column) {
        if (columns.size() <= column) columns.resize(column + 1);
        columns[column].emplace_back((*it)[1], (*it)[2]);
      }
    }
    for (const auto& column : columns) {
      read.insert(read.end(), column.begin(), column.end());
    }
  }
  ASSERT_EQ(read.size(), points.size()) << *text;
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(read[i].first, fmt::format("{:.2f}", points[i].volumeMl)) << i;
    EXPECT_EQ(read[i].second, fmt::format("{:.2f}", points[i].ph)) << i;
  }
}

// Under a French locale the whole page is French, with decimal commas in
// the text, the tables and the axes.
TEST(TitrationReport, FrenchPageHasFrenchWordsAndDecimalCommas) {
  const std::vector<TitrationPoint> points = Curve({4.76});
  ReportFacts facts;
  facts.source = "points.csv";
  facts.conditions = kGiven;
  facts.language = Language::French;
  const std::optional<std::string> text = DrawnReport(points, facts);
  SKIP_WITHOUT_DRAWING(text);
  for (const char* part :
       {"Titrage", "Prise d'essai : 25 mL de l'acide",
        "Solution titrante : 0,1 mol/L", "R\xc3\xa9sultats", "Grandeur",
        "Valeur", "Unit\xc3\xa9", "M\xc3\xa9thode",
        "Point d'\xc3\xa9quivalence 1", "Concentration de l'acide",
        "incertitude \xc3\xa9largie",
        "Volume de solution titrante vers\xc3\xa9 (mL)", "Points (41)",
        "E1 : 2",
        "\xc2\xbd"
        "E : pKa 4,"}) {
    EXPECT_NE(text->find(part), std::string::npos) << part << "\n" << *text;
  }
  // No number with a decimal point anywhere, axes' ticks included (pH
  // 0,5 steps would show), and none of the English words.
  EXPECT_FALSE(std::regex_search(*text, std::regex("[0-9]\\.[0-9]"))) << *text;
  EXPECT_TRUE(std::regex_search(*text, std::regex("[0-9],[0-9]")));
  for (const char* english : {"Results", "Quantity", "Method", "Sample"}) {
    EXPECT_EQ(text->find(english), std::string::npos) << english;
  }
}

// What the options put on the page is shown as typed, never read as
// gnuplot's: quotes, backslashes, macros, markup, line ends.
TEST(TitrationReport, OptionTextCannotBreakOrInjectIntoTheScript) {
  const std::vector<TitrationPoint> points = Curve({});
  ReportFacts facts;
  facts.title = "It's \"done\" \\n @GPVAL_PWD & {x} <b>y</b>";
  facts.author = "a'; system 'touch injected'; '";
  facts.note = "line one\nline two\\";
  facts.conditions = kGiven;
  const std::optional<std::string> text = DrawnReport(points, facts);
  SKIP_WITHOUT_DRAWING(text);
  for (const char* part :
       {"It's \"done\" \\n @GPVAL_PWD & {x} <b>y</b>",
        "Author: a'; system 'touch injected'; '", "line one line two\\"}) {
    EXPECT_NE(text->find(part), std::string::npos) << part << "\n" << *text;
  }
  EXPECT_FALSE(std::filesystem::exists("injected"));
  // A title far too long for a line is set smaller and wrapped, and cut
  // at last, never run off the page.
  facts.title = std::string(400, 'W');
  const std::optional<std::string> longTitle = DrawnReport(points, facts);
  const std::size_t widest = [&] {
    std::size_t most = 0, run = 0;
    for (const char c : *longTitle) {
      run = c == 'W' ? run + 1 : 0;
      most = std::max(most, run);
    }
    return most;
  }();
  EXPECT_GT(widest, 30u);
  EXPECT_LT(widest, 150u);
  EXPECT_EQ(PageCount(*longTitle), 1u);
}

// The Monte Carlo histogram goes under the results, or to the top of the
// next page when the results leave no room for it; never off the page.
TEST(TitrationReport, MonteCarloHistogramIsDrawnWhereItFits) {
  const std::vector<TitrationPoint> points = Curve({4.76});
  ReportFacts facts;
  facts.conditions = kGiven;
  facts.monteCarlo = MonteCarloConcentration(points, kGiven, 200);
  const std::optional<std::string> text = DrawnReport(points, facts);
  SKIP_WITHOUT_DRAWING(text);
  for (const char* part : {"Monte Carlo: the concentrations of 200 draws",
                           "Concentration, Monte Carlo", "200 draws; 95 %"}) {
    EXPECT_NE(text->find(part), std::string::npos) << part << "\n" << *text;
  }
  // Many changes to the points and a long title take the room: the
  // histogram moves on, the points with it.
  facts.title = std::string(150, 'T');
  for (std::size_t i = 0; i < 12; ++i) {
    facts.adjustments.push_back({TitrationAdjustment::Kind::Merged,
                                 {10 + i, 11 + i},
                                 static_cast<double>(i),
                                 4.2,
                                 ""});
  }
  const std::optional<std::string> moved = DrawnReport(points, facts);
  ASSERT_EQ(PageCount(*moved), 2u) << *moved;
  const std::size_t secondPage = moved->find('\f');
  EXPECT_GT(moved->find("Monte Carlo: the concentrations"), secondPage);
  EXPECT_NE(moved->find("line 10, 11: same volume given twice, merged, 0 mL, "
                        "pH 4.20"),
            std::string::npos)
      << *moved;
}

TEST(ReportText, LongTextIsWrappedAndClipped) {
  EXPECT_EQ(
      Wrapped("the middle line crosses the curve", 12),
      (std::vector<std::string>{"the middle", "line crosses", "the curve"}));
  EXPECT_EQ(Wrapped("abcdefghij", 4),
            (std::vector<std::string>{"abcd", "efgh", "ij"}));
  EXPECT_EQ(Wrapped("", 10), (std::vector<std::string>{""}));
  // Characters, not bytes: "é" is one.
  EXPECT_EQ(Wrapped("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 4),
            (std::vector<std::string>{"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
                                      "\xc3\xa9"}));
  EXPECT_EQ(Clipped("short", 10), "short");
  EXPECT_EQ(Clipped("a\tb\nc", 10), "a b c");
  EXPECT_EQ(Clipped("L\xc3\xa9"
                    "a Martin",
                    4),
            "L\xc3\xa9"
            "a\xe2\x80\xa6");
}

TEST(ReaderLanguage, FromTheMessagesVariablesInTheirOrder) {
  const struct {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    Language language;
  } cases[] = {
      {nullptr, nullptr, "fr_FR.UTF-8", Language::French},
      {"", "", "fr_CA", Language::French},
      {"C.UTF-8", nullptr, "fr_FR.UTF-8", Language::English},
      {"fr_BE.UTF-8", "en_GB.UTF-8", "en_US", Language::French},
      {nullptr, "fr_FR@euro", "en_US.UTF-8", Language::French},
      {nullptr, "en_GB.UTF-8", "fr_FR.UTF-8", Language::English},
      {nullptr, nullptr, "fr", Language::French},
      {nullptr, nullptr, "fur_IT", Language::English},
      {nullptr, nullptr, nullptr, Language::English},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LanguageOf(c.lcAll, c.lcMessages, c.lang), c.language)
        << (c.lcAll ? c.lcAll : "-") << " "
        << (c.lcMessages ? c.lcMessages : "-") << " "
        << (c.lang ? c.lang : "-");
  }
  EXPECT_EQ(DecimalPointOf(Language::French), ",");
  EXPECT_EQ(DecimalPointOf(Language::English), ".");
}

}  // namespace
