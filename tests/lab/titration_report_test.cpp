// The titration's results for a person: figures with their uncertainty, the
// lines of the summary, and the report drawn by gnuplot, read back from the
// PDF with pdftotext.

#include "lab/report/titration_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "chemistry/acid_base.h"
#include "lab/analysis/titration_text.h"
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

const TitrationConditions kGiven{0.1, 25, 0.5};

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

TEST(TitrationReport, PdfHoldsTheResultsAndThePoints) {
  const std::optional<std::string> gnuplot = ProgramOnPath("gnuplot");
  const std::optional<std::string> pdftotext = ProgramOnPath("pdftotext");
  if (!gnuplot || !pdftotext) {
    GTEST_SKIP() << "needs gnuplot (gnuplot-nox) and pdftotext (poppler-utils)";
  }
  ScratchDirectory scratch("report");
  const std::vector<TitrationPoint> points = Curve({4.76});
  ReportFacts facts;
  facts.title = "Acetic acid in vinegar: group 3's O'Brien";
  facts.source = "points.csv";
  facts.date = "2026-12-13";
  facts.conditions = kGiven;
  const std::string pdf = scratch / "report.pdf";
  std::ofstream(scratch / "report.gp")
      << ReportScript(points, EvaluateTitration(points, kGiven), facts, pdf);
  RunOptions draw;
  draw.arguments = {scratch / "report.gp"};
  const RunResult drawn = RunProgram(*gnuplot, draw);
  ASSERT_EQ(drawn.exitStatus, 0) << drawn.stderrOutput;
  EXPECT_EQ(drawn.output, "");
  RunOptions read;
  read.arguments = {"-layout", pdf, "-"};
  const RunResult text = RunProgram(*pdftotext, read);
  ASSERT_EQ(text.exitStatus, 0) << text.stderrOutput;
  for (const char* part :
       {"Acetic acid in vinegar: group 3's O'Brien", "points.csv, 2026-12-13",
        "Results", "equivalence point: 2", "pKa (pH at half",
        "concentration of the acid", "Points", "V (mL)", "dpH/dV",
        "half-equivalence", "Volume of titrant added (mL)", "\xc2\xb1"}) {
    EXPECT_NE(text.output.find(part), std::string::npos) << part;
  }
  // One page.
  EXPECT_EQ(text.output.find('\f'), text.output.size() - 1);
}

}  // namespace
