// analyse and report as a student runs them on a recorded titration, under
// a plain and a French locale: the figures with their uncertainty, the
// reasons where there are none, refusals before anything is read, and the
// PDF read back with pdftotext.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "chemistry/acid_base.h"
#include "independent_titration.h"
#include "run_program.h"
#include "scratch_files.h"
#include "test_locales.h"

namespace {

// A titration record as titrate writes it: 25 mL of 0.1 mol/L acid with
// 0.1 mol/L base, every 1 mL and every 0.2 mL around the end point, pH
// with two decimals as the meter gives it.
std::string TitrationCsv(const std::vector<double>& pKas) {
  const AcidSample acid{0.1, 25, pKas};
  std::string csv =
      "volume_ml,ph,mv,temp_c,time,waited_s\n"
      "# phm210-lab 1.0\n# port: /dev/pts/9\n"
      "# start: 2026-12-13T10:00:00.000+01:00\n";
  std::vector<double> volumes;
  for (int i = 0; i <= 21; ++i) volumes.push_back(i);
  for (int i = 0; i <= 30; ++i) volumes.push_back(22 + 0.2 * i);
  for (int i = 29; i <= 40; ++i) volumes.push_back(i);
  for (const double ml : volumes) {
    char row[96];
    std::snprintf(row, sizeof row,
                  "%.1f,%.2f,,25,2026-12-13T10:01:00+01:00,2.0\n", ml,
                  TitrationPh(acid, 0.1, ml));
    csv += row;
  }
  return csv;
}

// The model's pH after `ml` of 0.1 mol/L base, with two decimals as the
// meter gives it.
std::string MeterPh(const AcidSample& acid, double ml) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", TitrationPh(acid, 0.1, ml));
  return text;
}

// Volumes as a student writes them: "24.2", "6".
std::string VolumeText(double ml) {
  char text[16];
  std::snprintf(text, sizeof text, "%g", ml);
  return text;
}

// 0 to 40 mL every 1 mL, and every 0.2 mL from 22 to 28 mL.
std::vector<double> UsualVolumes() {
  std::vector<double> volumes;
  for (int i = 0; i <= 21; ++i) volumes.push_back(i);
  for (int i = 0; i <= 30; ++i) volumes.push_back(22 + 0.2 * i);
  for (int i = 29; i <= 40; ++i) volumes.push_back(i);
  return volumes;
}

using Rows = std::vector<std::pair<std::string, std::string>>;  // volume, pH

Rows ModelRows(const AcidSample& acid, const std::vector<double>& volumes) {
  Rows rows;
  for (const double ml : volumes) {
    rows.emplace_back(VolumeText(ml), MeterPh(acid, ml));
  }
  return rows;
}

// As titrate writes it: its rows begin at line 5.
constexpr std::size_t kTitrateFirstRow = 5;
std::string TitrateRecord(const Rows& rows) {
  std::string csv =
      "volume_ml,ph,mv,temp_c,time,waited_s\n"
      "# phm210-lab 1.0\n# port: /dev/pts/9\n"
      "# start: 2026-12-13T10:00:00.000+01:00\n";
  for (const auto& [volume, ph] : rows) {
    csv += volume + "," + ph + ",,25,2026-12-13T10:01:00+01:00,2.0\n";
  }
  return csv;
}

// As a student types it: its rows begin at line 2.
constexpr std::size_t kTypedFirstRow = 2;
std::string TypedRecord(const Rows& rows) {
  std::string csv = "volume_ml,ph\n";
  for (const auto& [volume, ph] : rows) csv += volume + "," + ph + "\n";
  return csv;
}

std::size_t IndexOf(const Rows& rows, const std::string& volume) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].first == volume) return i;
  }
  ADD_FAILURE() << "no row of " << volume;
  return 0;
}

class Analyse : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    environment_ = LocaleEnvironment(GetParam());
    if (!environment_) GTEST_SKIP() << "cannot have " << GetParam();
    std::ofstream(scratch_ / "acetic.csv") << TitrationCsv({4.76});
    std::ofstream(scratch_ / "hydrochloric.csv") << TitrationCsv({});
  }
  RunResult Lab(const std::vector<std::string>& arguments) {
    RunOptions options;
    options.arguments = arguments;
    options.environment = *environment_;
    return RunProgram(BuiltProgram("phm210-lab"), options);
  }
  bool French() const { return GetParam().rfind("fr", 0) == 0; }
  // The text as the locale writes it: each number's '.' its own point.
  std::string Localised(std::string text) const {
    if (!French()) return text;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
      if (text[i] == '.' &&
          std::isdigit(static_cast<unsigned char>(text[i - 1])) &&
          std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
        text[i] = ',';
      }
    }
    return text;
  }
  ScratchDirectory scratch_{"analyse"};
  std::optional<EnvironmentSettings> environment_;
};

TEST_P(Analyse, WeakAcidFiguresWithTheirUncertainty) {
  const RunResult run = Lab({"analyse", scratch_ / "acetic.csv", "--titrant",
                             "0.1", "--sample", "25"});
  ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  EXPECT_EQ(run.stderrOutput, "");
  // P is the locale's decimal point: every number of the text has it.
  const std::string point = French() ? "," : "\\.";
  const auto pattern = [&](std::string text) {
    for (std::size_t at = text.find('P'); at != std::string::npos;
         at = text.find('P', at + point.size())) {
      text.replace(at, 1, point);
    }
    return std::regex(text, std::regex::ECMAScript | std::regex::multiline);
  };
  for (const std::string line :
       {"points: 65",
        // 25 mL within its uncertainty, and the figures after it.
        "equivalence point: (24P99\\d|25P00\\d) \\+/- 0P0[12]\\d mL at "
        "pH 8P7\\d \\(peak of \\|dpH/dV\\|, 9P\\d+ pH/mL, a jump of "
        "3P\\d\\d pH\\); 1 proton per molecule up to here, by the fit",
        "Gran estimate of the first: (24P9\\d|25P0\\d)\\d \\+/- 0P0\\d+ mL "
        "\\(Gran function of a weak acid: V'\\[H\\+\\] against V', V' = V \\+ "
        "\\[H\\+\\]\\(Vs \\+ V\\)/c of the titrant\\)",
        "pKa \\(pH at half the first equivalence volume, the free ions taken "
        "out of the buffer's ratio\\): 4P7[56]\\d+ \\+/- 0P00\\d\\d",
        // The combined standard uncertainty and the expanded one, rounded to
        // two digits with the value to the same place: the titrant's 0.2 %
        // is the largest share.
        "concentration of the acid: 0P(0999\\d|1000[0-2]) \\+/- 0P00025 mol/L "
        "\\(combined standard uncertainty; expanded, k = 2: "
        "0P(0999\\d|1000[0-2]) \\+/- 0P00050 mol/L; largest source: the "
        "titrant; first equivalence point, 1 proton per molecule to it, by "
        "the fit, 0P1 mol/L titrant, 25 mL sample\\)",
        // The fit's standard error, which takes the volumes as exact, is
        // said as what it is, beside the concentration with the glassware.
        "fit of the whole curve \\(standard errors of the fit\\): a weak acid "
        "of 1 proton, pKa 4P76\\d+ \\+/- 0P\\d+, concentration "
        "0P(0999\\d|1000[0-2]) \\+/- 0P0002\\d mol/L with the burette's, "
        "titrant's and sample's uncertainties \\(the fit's standard error "
        "alone 0P0000\\d+ mol/L\\), residual 0P00\\d pH RMS"}) {
    EXPECT_TRUE(std::regex_search(run.output, pattern("^" + line + "$")))
        << line << "\n"
        << run.output;
  }
}

// What a student hands in: the concentration with its budget, and how it
// compares with the bottle's label, each line exact.
TEST_P(Analyse, TheBudgetAndTheComparisonAsAStudentCopiesThem) {
  const RunResult run = Lab({"analyse", scratch_ / "acetic.csv", "--titrant",
                             "0.1", "--sample", "25", "--expected", "0.1"});
  ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  std::string text;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("concentration") || line.starts_with("budget") ||
        line.starts_with("comparison") || line.starts_with("parallel")) {
      text += line + "\n";
    }
  }
  EXPECT_EQ(
      text,
      Localised("parallel tangents at the first: 25.00 mL at pH 8.71 (the "
                "middle line between two tangents of 0.36 pH/mL, touching the "
                "curve between 22.00 and 24.80 mL and between 25.20 and "
                "28.00 mL, crosses the curve there)\n"
                "concentration of the acid: 0.09999 +/- 0.00025 mol/L "
                "(combined standard uncertainty; expanded, k = 2: 0.09999 "
                "+/- 0.00050 mol/L; largest source: the titrant; first "
                "equivalence point, 1 proton per molecule to it, by the fit, "
                "0.1 mol/L titrant, 25 mL sample)\n"
                "budget, end point: u = 0.015 mL, share of the concentration "
                "0.000058 mol/L (from the curve: the spread of the end point "
                "between its points and the readings' scatter)\n"
                "budget, burette: u = 0.029 mL, share of the concentration "
                "0.00012 mol/L (default: a class A 50 mL burette, +/- 0.05 "
                "mL, rectangular: 0.05 / sqrt(3))\n"
                "budget, titrant: u = 0.00020 mol/L, share of the "
                "concentration 0.00020 mol/L (default: 0.2 % of 0.1 mol/L, "
                "standard)\n"
                "budget, sample: u = 0.017 mL, share of the concentration "
                "0.000069 mol/L (default: a class A 25 mL pipette (ISO 648), "
                "+/- 0.03 mL, rectangular: 0.03 / sqrt(3))\n"
                "budget, combined: 0.00025 mol/L (the shares |dc/dx| u(x) in "
                "quadrature), expanded 0.00050 mol/L (k = 2)\n"
                "comparison with the expected 0.1 mol/L: |c - C| / u(c) = "
                "0.02 (|0.09999 - 0.1| / 0.00025), the result agrees (at "
                "most 2)\n"));
  // Stated sources replace the defaults, and a label far off disagrees.
  const RunResult stated =
      Lab({"analyse", scratch_ / "acetic.csv", "--titrant", "0.1", "--sample",
           "25", "--burette-u", "0.03", "--titrant-u", "0.0001", "--sample-u",
           "0.05", "--expected", "0.102"});
  ASSERT_EQ(stated.exitStatus, 0) << stated.stderrOutput;
  for (const std::string line :
       {"budget, burette: u = 0.017 mL, share of the concentration 0.000069 "
        "mol/L (stated tolerance +/- 0.03 mL, rectangular: 0.03 / sqrt(3))",
        // 0.0000999..., two digits even where they round up to a power
        // of ten.
        "budget, titrant: u = 0.00010 mol/L, share of the concentration "
        "0.00010 mol/L (stated, standard)",
        "budget, sample: u = 0.029 mL, share of the concentration 0.00012 "
        "mol/L (stated tolerance +/- 0.05 mL, rectangular: 0.05 / sqrt(3))",
        "budget, combined: 0.00018 mol/L (the shares |dc/dx| u(x) in "
        "quadrature), expanded 0.00035 mol/L (k = 2)",
        "comparison with the expected 0.102 mol/L: |c - C| / u(c) = 11.30 "
        "(|0.09999 - 0.102| / 0.00018), the result does not agree (more "
        "than 2)"}) {
    EXPECT_NE(stated.output.find(Localised(line) + "\n"), std::string::npos)
        << line << "\n"
        << stated.output;
  }
}

// The budget, the comparison, the tangents and the Monte Carlo check in
// JSON, at full precision whatever the locale.
TEST_P(Analyse, TheBudgetInJsonAtFullPrecision) {
  const RunResult run =
      Lab({"analyse", scratch_ / "acetic.csv", "--titrant", "0.1", "--sample",
           "25", "--expected", "0.1", "--format", "json"});
  ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  const nlohmann::json result = nlohmann::json::parse(run.output);
  const nlohmann::json& budget = result["budget"];
  const struct {
    const char* source;
    double standardUncertainty;
    const char* unit;
  } sources[] = {{"end point", result["equivalence_uncertainty_ml"], "mL"},
                 {"burette", 0.05 / std::sqrt(3.0), "mL"},
                 {"titrant", 0.0002, "mol/L"},
                 {"sample", 0.03 / std::sqrt(3.0), "mL"}};
  ASSERT_EQ(budget["contributions"].size(), 4u);
  double sumSquares = 0;
  const double c = result["concentration_mol_per_l"];
  for (std::size_t i = 0; i < 4; ++i) {
    const nlohmann::json& line = budget["contributions"][i];
    EXPECT_EQ(line["source"], sources[i].source);
    EXPECT_EQ(line["unit"], sources[i].unit);
    EXPECT_DOUBLE_EQ(line["standard_uncertainty"].get<double>(),
                     sources[i].standardUncertainty);
    const double share = line["contribution_mol_per_l"];
    sumSquares += share * share;
  }
  // The end point's and the burette's shares: c u(V) / V.
  EXPECT_DOUBLE_EQ(
      budget["contributions"][1]["contribution_mol_per_l"],
      c * 0.05 / std::sqrt(3.0) / result["equivalence_ml"].get<double>());
  EXPECT_EQ(budget["contributions"][2]["how"],
            "default: 0.2 % of 0.1 mol/L, standard");
  EXPECT_DOUBLE_EQ(budget["value_mol_per_l"], c);
  EXPECT_DOUBLE_EQ(budget["combined_mol_per_l"], std::sqrt(sumSquares));
  EXPECT_EQ(budget["coverage_factor"], 2);
  EXPECT_DOUBLE_EQ(budget["expanded_mol_per_l"], 2 * std::sqrt(sumSquares));
  EXPECT_EQ(budget["largest"], "titrant");
  EXPECT_EQ(result["comparison"]["expected_mol_per_l"], 0.1);
  EXPECT_DOUBLE_EQ(result["comparison"]["normalised_deviation"],
                   std::fabs(c - 0.1) / std::sqrt(sumSquares));
  EXPECT_EQ(result["comparison"]["agrees"], true);
  EXPECT_TRUE(result["monte_carlo"].is_null());
  EXPECT_NEAR(result["tangents"]["volume_ml"].get<double>(), 25, 0.05);
  EXPECT_GT(result["fit"]["concentration_combined_uncertainty_mol_per_l"],
            result["fit"]["concentration_uncertainty_mol_per_l"]);
  // The keys callers rely on are still there.
  EXPECT_DOUBLE_EQ(result["concentration_uncertainty_mol_per_l"],
                   budget["contributions"][0]["contribution_mol_per_l"]);

  const RunResult drawn =
      Lab({"analyse", scratch_ / "acetic.csv", "--titrant", "0.1", "--sample",
           "25", "--monte-carlo", "400", "--format", "json"});
  ASSERT_EQ(drawn.exitStatus, 0) << drawn.stderrOutput;
  const nlohmann::json monteCarlo =
      nlohmann::json::parse(drawn.output)["monte_carlo"];
  EXPECT_EQ(monteCarlo["draws"], 400);
  EXPECT_EQ(monteCarlo["failed"], 0);
  EXPECT_NEAR(monteCarlo["standard_deviation_mol_per_l"].get<double>(),
              std::sqrt(sumSquares), 0.2 * std::sqrt(sumSquares));
  EXPECT_LT(monteCarlo["low_95_mol_per_l"], c);
  EXPECT_GT(monteCarlo["high_95_mol_per_l"], c);
  // And in text, the two lines after the rest.
  const RunResult text = Lab({"analyse", scratch_ / "acetic.csv", "--titrant",
                              "0.1", "--sample", "25", "--monte-carlo", "400"});
  const std::string point = French() ? "," : "\\.";
  EXPECT_TRUE(std::regex_search(
      text.output,
      std::regex("\nMonte Carlo, 400 draws of the readings' scatter, the "
                 "burette, the titrant and the sample, each analysed again: "
                 "0" +
                 point + "\\d{5} \\+/- 0" + point +
                 "000\\d\\d mol/L \\(mean and standard deviation\\), "
                 "95 % of the draws between 0" +
                 point + "\\d{5} and 0" + point +
                 "\\d{5} mol/L\nMonte Carlo against the budget: "
                 "standard deviation 0" +
                 point +
                 "000\\d\\d against the "
                 "combined 0" +
                 point +
                 "00025 mol/L, the same within "
                 "twice the spread's own uncertainty \\(0" +
                 point + "0000\\d+ mol/L\\)\n$")))
      << text.output;
}

TEST_P(Analyse, JsonIsTheSameInEveryLocale) {
  const RunResult run =
      Lab({"analyse", scratch_ / "hydrochloric.csv", "--format", "json",
           "--titrant", "0.1", "--sample", "25"});
  ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  const nlohmann::json result = nlohmann::json::parse(run.output);
  EXPECT_NEAR(result["equivalence_ml"].get<double>(), 25, 0.05);
  EXPECT_GT(result["equivalence_uncertainty_ml"].get<double>(), 0);
  EXPECT_TRUE(result["pka"].is_null());
  EXPECT_NE(result["pka_reason"].get<std::string>().find("no buffer region"),
            std::string::npos);
  EXPECT_NEAR(result["concentration_mol_per_l"].get<double>(), 0.1, 0.001);
  EXPECT_EQ(result["fit"]["model"], "strong acid");
  EXPECT_NEAR(result["gran_equivalence_ml"].get<double>(), 25, 0.2);
  EXPECT_EQ(run.output.find("nan"), std::string::npos);
  // Without the titrant and the sample: nulls with the reason.
  const nlohmann::json bare = nlohmann::json::parse(
      Lab({"analyse", scratch_ / "acetic.csv", "--format", "json"}).output);
  EXPECT_TRUE(bare["fit"].is_null());
  EXPECT_TRUE(bare["concentration_mol_per_l"].is_null());
  EXPECT_NE(bare["fit_reason"].get<std::string>().find("--titrant"),
            std::string::npos);
}

TEST_P(Analyse, RefusedBeforeAnythingIsRead) {
  std::ofstream(scratch_ / "log.csv")
      << "seq,time,elapsed_s,ph,status,latency_ms\n1,t,0.000,7.01,ok,1.0\n";
  std::ofstream(scratch_ / "one.csv")
      << "volume_ml,ph,mv,temp_c,time,waited_s\n0,3.1,,,t,1.0\n";
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string messagePart;
  } cases[] = {
      {{"--titrant", "0"}, 2, "--titrant: '0' is no concentration"},
      {{"--titrant", "-0.1"}, 2, "--titrant: '-0.1' is no concentration"},
      {{"--titrant", "0,1"}, 2, "--titrant: '0,1' is no concentration"},
      {{"--sample", "nan"}, 2, "--sample: 'nan' is no volume"},
      {{"--threshold", "0"}, 2, "--threshold: '0' is no threshold"},
      // The budget's sources mean nothing without what they qualify.
      {{"--titrant-u", "0.0002"}, 2, "--titrant-u needs --titrant"},
      {{"--expected", "0.1"}, 2, "--expected needs --titrant and --sample"},
      {{"--titrant", "0.1", "--sample", "25", "--titrant-u", "0.1"},
       2,
       "--titrant-u: '0.1' is no uncertainty of a 0.1 mol/L titrant"},
      {{"--titrant", "0.1", "--sample", "25", "--burette-u", "0,05"},
       2,
       "--burette-u: '0,05' is no tolerance"},
      {{"--titrant", "0.1", "--sample", "25", "--sample-u", "25"},
       2,
       "--sample-u: '25' is no tolerance"},
      {{"--titrant", "0.1", "--sample", "25", "--expected", "-1"},
       2,
       "--expected: '-1' is no concentration"},
      {{"--titrant", "0.1", "--sample", "25", "--monte-carlo", "99"},
       2,
       "--monte-carlo: '99' is no number of draws (write a whole number "
       "from 100 to 100000"},
      {{"--titrant", "0.1", "--sample", "25", "--monte-carlo", "1e4"},
       2,
       "--monte-carlo: '1e4' is no number of draws"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"analyse", scratch_ / "acetic.csv"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const RunResult run = Lab(arguments);
    EXPECT_EQ(run.exitStatus, c.status) << c.messagePart;
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.stderrOutput.find(c.messagePart), std::string::npos)
        << run.stderrOutput;
  }
  const RunResult log = Lab({"analyse", scratch_ / "log.csv"});
  EXPECT_EQ(log.exitStatus, 2);
  EXPECT_NE(log.stderrOutput.find("is no titration record"), std::string::npos)
      << log.stderrOutput;
  const RunResult one = Lab({"analyse", scratch_ / "one.csv"});
  EXPECT_EQ(one.exitStatus, 1);
  EXPECT_NE(
      one.stderrOutput.find("has 1 point; an analysis needs at least two"),
      std::string::npos)
      << one.stderrOutput;
  EXPECT_EQ(Lab({"analyse", scratch_ / "missing.csv"}).exitStatus, 2);
}

TEST_P(Analyse, ReportIsOnePageWithTheResults) {
  if (!ProgramOnPath("gnuplot") || !ProgramOnPath("pdftotext")) {
    GTEST_SKIP() << "needs gnuplot (gnuplot-nox) and pdftotext (poppler-utils)";
  }
  const std::string pdf = scratch_ / "report.pdf";
  const RunResult run =
      Lab({"report", scratch_ / "acetic.csv", "--output", pdf, "--titrant",
           "0.1", "--sample", "25", "--title", "Vinegar, group 3", "--author",
           "L\xc3\xa9"
           "a Martin & Tom O'Brien",
           "--note", "1re S2, TP 7"});
  ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  EXPECT_EQ(run.output, "");
  RunOptions read;
  read.arguments = {"-layout", pdf, "-"};
  const RunResult text = RunProgram("/usr/bin/pdftotext", read);
  ASSERT_EQ(text.exitStatus, 0);
  // The page speaks the reader's language; its figures are the text
  // output's.
  const RunResult analysed = Lab({"analyse", scratch_ / "acetic.csv",
                                  "--titrant", "0.1", "--sample", "25"});
  std::smatch end;
  ASSERT_TRUE(std::regex_search(analysed.output, end,
                                std::regex("equivalence point: ([0-9.,]+) ")))
      << analysed.output;
  const std::vector<std::string> parts =
      French() ? std::vector<std::string>{"Auteur : L\xc3\xa9" "a Martin & Tom O'Brien",
                                          "Prise d'essai : 25 mL de l'acide",
                                          "Solution titrante : 0,1 mol/L",
                                          "R\xc3\xa9sultats", "Grandeur",
                                          "M\xc3\xa9thode",
                                          "Point d'\xc3\xa9quivalence 1",
                                          "Volume de solution titrante"}
               : std::vector<std::string>{"Author: L\xc3\xa9" "a Martin & Tom O'Brien",
                                          "Sample: 25 mL of the acid",
                                          "Titrant: 0.1 mol/L", "Results",
                                          "Quantity", "Method",
                                          "Equivalence point 1",
                                          "Volume of titrant added"};
  for (const std::string& part : parts) {
    EXPECT_NE(text.output.find(part), std::string::npos) << part << "\n"
                                                         << text.output;
  }
  for (const std::string& part :
       {std::string("Vinegar, group 3"), std::string("1re S2, TP 7"),
        std::string("U (k = 2)"), std::string("V (mL)"), Localised("22.20"),
        "E1" + std::string(French() ? " : " : ": ") + end[1].str() + " mL"}) {
    EXPECT_NE(text.output.find(part), std::string::npos) << part << "\n"
                                                         << text.output;
  }
  EXPECT_EQ(text.output.find('\f'), text.output.size() - 1) << "one page";

  // Refused before gnuplot runs: no PDF's name, a missing folder.
  const RunResult svg =
      Lab({"report", scratch_ / "acetic.csv", "--output", scratch_ / "r.svg"});
  EXPECT_EQ(svg.exitStatus, 2);
  EXPECT_NE(svg.stderrOutput.find("is no PDF file's name"), std::string::npos);
  const RunResult folder = Lab({"report", scratch_ / "acetic.csv", "--output",
                                scratch_ / "missing/report.pdf"});
  EXPECT_EQ(folder.exitStatus, 4);
  EXPECT_EQ(folder.output, "");
  // A disk that fills while gnuplot writes (a file-size limit stands in for
  // it): gnuplot ends with status 0 all the same; the report says it was not
  // drawn whole and leaves no cut file to be handed in.
  RunOptions full;
  full.arguments = {"report", scratch_ / "acetic.csv", "--output", pdf};
  full.environment = *environment_;
  full.resourceLimits = {{RLIMIT_FSIZE, 1000}};
  unlink(pdf.c_str());
  const RunResult cut = RunProgram(BuiltProgram("phm210-lab"), full);
  EXPECT_EQ(cut.exitStatus, 4);
  EXPECT_EQ(cut.stderrOutput, "phm210-lab: report: gnuplot could not write " +
                                  pdf + " whole (is the disk full?)\n");
  EXPECT_FALSE(std::filesystem::exists(pdf));
  // What would go on the page as typed holds no control character.
  for (const std::string option : {"--title", "--author", "--note"}) {
    const RunResult refused =
        Lab({"report", scratch_ / "acetic.csv", "--output", pdf, option,
             "group 3\n\x1b[2J"});
    EXPECT_EQ(refused.exitStatus, 2) << option;
    EXPECT_NE(refused.stderrOutput.find(option + ": 'group 3\\n\\x1B[2J' "
                                                 "holds a control character"),
              std::string::npos)
        << refused.stderrOutput;
  }
}

// Repeated volumes, rows out of order and a volume typed short: the points
// are taken in volume order and every change is said, by its line.
TEST_P(Analyse, PointsAreTakenInVolumeOrderAndEveryChangeIsSaid) {
  const AcidSample acetic{0.1, 25, {4.76}};
  const Rows usual = ModelRows(acetic, UsualVolumes());
  struct Expected {
    std::string kind;
    std::vector<std::size_t> lines;
    double volumeMl;
  };
  struct Case {
    std::string name;
    std::string csv;
    std::vector<Expected> adjustments;
  };
  std::vector<Case> cases;
  {  // 6 mL given twice in a titrate record
    Rows rows = usual;
    const std::size_t at = IndexOf(rows, "6");
    rows[at].second = "4.24";
    rows.insert(rows.begin() + static_cast<long>(at) + 1, {"6", "4.28"});
    const std::size_t line = kTitrateFirstRow + at;
    cases.push_back(
        {"6 twice", TitrateRecord(rows), {{"merged", {line, line + 1}, 6}}});
  }
  {  // 24.6 mL typed twice, the second after 24.8
    Rows rows = usual;
    const std::size_t at = IndexOf(rows, "24.8");
    rows.insert(rows.begin() + static_cast<long>(at) + 1,
                {"24.6", MeterPh(acetic, 24.6)});
    const std::size_t line = kTypedFirstRow + at + 1;
    cases.push_back(
        {"24.6 typed twice",
         TypedRecord(rows),
         {{"merged", {line - 2, line}, 24.6}, {"sorted", {line}, 24.6}}});
  }
  {  // 24.6 mL twice in a titrate record, the second after 24.8: a typo
    Rows rows = usual;
    const std::size_t at = IndexOf(rows, "24.8");
    rows.insert(rows.begin() + static_cast<long>(at) + 1,
                {"24.6", MeterPh(acetic, 24.6)});
    cases.push_back({"24.6 after 24.8 in a titrate record",
                     TitrateRecord(rows),
                     {{"left-out", {kTitrateFirstRow + at + 1}, 24.6}}});
  }
  {  // 240 typed for 24: the rows after it are no less in order
    Rows rows = usual;
    rows[IndexOf(rows, "24")].first = "240";
    cases.push_back(
        {"240 for 24",
         TitrateRecord(rows),
         {{"left-out", {kTitrateFirstRow + IndexOf(rows, "240")}, 240}}});
  }
  {  // 2.4 typed for 24 in a titrate record: left out
    Rows rows = usual;
    const std::size_t at = IndexOf(rows, "24");
    rows[at].first = "2.4";
    cases.push_back({"2.4 for 24",
                     TitrateRecord(rows),
                     {{"left-out", {kTitrateFirstRow + at}, 2.4}}});
  }
  {  // points near the end point added at the bottom of a typed file
    Rows rows;
    for (int ml = 0; ml <= 40; ++ml) rows.emplace_back(VolumeText(ml), "");
    std::vector<Expected> sorted;
    for (const double ml : {24.2, 24.4, 24.6, 24.8, 25.2, 25.4, 25.6}) {
      sorted.push_back({"sorted", {kTypedFirstRow + rows.size()}, ml});
      rows.emplace_back(VolumeText(ml), "");
    }
    for (auto& [volume, ph] : rows) ph = MeterPh(acetic, std::stod(volume));
    cases.push_back({"added at the bottom", TypedRecord(rows), sorted});
  }
  {  // 21.5 typed for 12.5: sorted among points of higher pH, an outlier
    Rows rows = ModelRows(
        acetic, {0,  2,  4,  6,  8,    10, 12,   12.5, 13, 14, 16, 18, 20,
                 21, 22, 23, 24, 24.5, 25, 25.5, 26,   27, 28, 30, 35, 40});
    const std::size_t at = IndexOf(rows, "12.5");
    rows[at].first = "21.5";
    const std::size_t line = kTypedFirstRow + at;
    cases.push_back({"21.5 for 12.5",
                     TypedRecord(rows),
                     {{"sorted", {line}, 21.5}, {"outlier", {line}, 21.5}}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(scratch_ / "points.csv") << c.csv;
    const RunResult run =
        Lab({"analyse", scratch_ / "points.csv", "--format", "json"});
    ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
    const nlohmann::json result = nlohmann::json::parse(run.output);
    ASSERT_EQ(result["equivalence_points"].size(), 1u) << run.output;
    EXPECT_NEAR(result["equivalence_ml"].get<double>(), 25, 0.15);
    const nlohmann::json& adjustments = result["adjustments"];
    ASSERT_EQ(adjustments.size(), c.adjustments.size()) << run.output;
    for (std::size_t i = 0; i < c.adjustments.size(); ++i) {
      const Expected& expected = c.adjustments[i];
      EXPECT_EQ(adjustments[i]["kind"], expected.kind);
      EXPECT_EQ(adjustments[i]["lines"].get<std::vector<std::size_t>>(),
                expected.lines);
      EXPECT_EQ(adjustments[i]["line"], expected.lines.front());
      EXPECT_NEAR(adjustments[i]["volume_ml"].get<double>(), expected.volumeMl,
                  1e-9);
      EXPECT_TRUE(adjustments[i]["ph"].is_number());
      EXPECT_FALSE(adjustments[i]["text"].get<std::string>().empty());
    }
    // The text says the same, a line each, right after the count.
    const RunResult text = Lab({"analyse", scratch_ / "points.csv"});
    ASSERT_EQ(text.exitStatus, 0) << text.stderrOutput;
    std::vector<std::string> lines;
    std::istringstream stream(text.output);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    ASSERT_GT(lines.size(), adjustments.size());
    EXPECT_EQ(lines[0].rfind("points: ", 0), 0u);
    for (std::size_t i = 0; i < adjustments.size(); ++i) {
      EXPECT_EQ(
          lines[1 + i],
          Localised("adjusted: " + adjustments[i]["text"].get<std::string>()));
    }
  }
}

TEST_P(Analyse, AMergedVolumeIsSaidAsAStudentReadsIt) {
  Rows rows = ModelRows({0.1, 25, {4.76}}, UsualVolumes());
  const std::size_t at = IndexOf(rows, "6");
  rows[at].second = "4.24";
  rows.insert(rows.begin() + static_cast<long>(at) + 1, {"6", "4.28"});
  std::ofstream(scratch_ / "twice.csv") << TitrateRecord(rows);
  const RunResult run = Lab({"analyse", scratch_ / "twice.csv"});
  ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  const std::string line = std::to_string(kTitrateFirstRow + at);
  const std::string next = std::to_string(kTitrateFirstRow + at + 1);
  EXPECT_EQ(run.output.substr(0, run.output.find('\n', 11) + 1),
            Localised("points: 65\nadjusted: lines " + line + " and " + next +
                      ", volume 6 mL given twice: merged, pH 4.26 (mean of "
                      "4.24 and 4.28)\n"))
      << run.output;
  const nlohmann::json json = nlohmann::json::parse(
      Lab({"analyse", scratch_ / "twice.csv", "--format", "json"}).output);
  EXPECT_DOUBLE_EQ(json["adjustments"][0]["ph"].get<double>(), 4.26);
}

// A real end point with coarse spacing is a steep step, never a spike.
TEST_P(Analyse, ASteepJumpWithCoarseSpacingIsNoOutlier) {
  for (const std::vector<double>& pKas :
       {std::vector<double>{}, std::vector<double>{4.76}}) {
    for (const auto& [from, step] :
         {std::pair{0.0, 1.0}, std::pair{0.0, 2.0}, std::pair{1.0, 2.0},
          std::pair{0.5, 3.0}}) {
      SCOPED_TRACE(::testing::Message() << pKas.size() << " pKa, from " << from
                                        << " every " << step);
      std::vector<double> volumes;
      for (double ml = from; ml <= 40; ml += step) volumes.push_back(ml);
      std::ofstream(scratch_ / "coarse.csv")
          << TypedRecord(ModelRows({0.1, 25, pKas}, volumes));
      const RunResult run =
          Lab({"analyse", scratch_ / "coarse.csv", "--format", "json"});
      ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
      const nlohmann::json result = nlohmann::json::parse(run.output);
      EXPECT_EQ(result["adjustments"], nlohmann::json::array()) << run.output;
      ASSERT_FALSE(result["equivalence_ml"].is_null()) << run.output;
      EXPECT_NEAR(result["equivalence_ml"].get<double>(), 25, step);
    }
  }
}

// A cell that is no number, a row of the wrong shape, a pH no meter reads:
// refused with the line and the row, short and escaped, never passed over.
TEST_P(Analyse, BadCellsAreRefusedWithTheirLine) {
  const Rows rows = ModelRows({0.1, 25, {4.76}}, UsualVolumes());
  const std::string comma =
      " (a decimal comma? the numbers of a record take a point: 8.73)";
  const std::string tail(40, 'x');
  const struct {
    bool typed;  // a student's volume_ml,ph; else titrate's six columns
    std::string row;
    std::string message;  // after "line N: "
  } cases[] = {
      {true, "20,8,73",
       "3 cells, more than the 2 columns" + comma + ": '20,8,73'"},
      {false, "20,8,73",
       "3 cells where the column line has 6" + comma + ": '20,8,73'"},
      {false, "20,8,73,,25,t,2.0",
       "7 cells, more than the 6 columns" + comma + ": '20,8,73,,25,t,2.0'"},
      {true, "20;8.73",
       "its volume is no number (cells are separated by commas): '20;8.73'"},
      {true, "20,8.73x", "its pH is no number: '20,8.73x'"},
      {true, "20,8.7\xC2\xB5", "its pH is no number: '20,8.7\\xC2\\xB5'"},
      {true, "20,8.7\x1B]0;x\x07" + tail,
       "its pH is no number: '20,8.7\\x1B]0;x\\x07" + tail.substr(0, 28) +
           "'..."},
      {false, "20.4,51.3,,25,t,2.0",
       "its pH is outside -2 to 16, which no meter reads (a missing decimal "
       "point?): '20.4,51.3,,25,t,2.0'"},
      {true, "20,-3", "its pH is outside -2 to 16"},
      {true, "-1,3.2", "its volume is negative: '-1,3.2'"},
      {true, "20", "a volume without a pH: '20'"},
      {false, "20,,,25,t,2.0", "a volume without a pH: '20,,,25,t,2.0'"},
      {true, ",8.73", "no volume: ',8.73'"},
      {true, "nan,8.73", "its volume is no number: 'nan,8.73'"},
      {false, "20,8.73,12o,25,t,2.0",
       "its mv is no number: '20,8.73,12o,25,t,2.0'"},
  };
  constexpr std::size_t kAfter = 10;  // the bad row follows the tenth
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    Rows bad = rows;
    std::string csv = c.typed ? TypedRecord(bad) : TitrateRecord(bad);
    // The bad row goes in as written, after the tenth row.
    const std::size_t first = c.typed ? kTypedFirstRow : kTitrateFirstRow;
    std::size_t at = 0;
    for (std::size_t line = 1; line < first + kAfter; ++line) {
      at = csv.find('\n', at) + 1;
    }
    csv.insert(at, c.row + "\n");
    std::ofstream(scratch_ / "bad.csv", std::ios::binary) << csv;
    const RunResult run = Lab({"analyse", scratch_ / "bad.csv"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.output, "");
    const std::string expected =
        "phm210-lab: analyse: " + std::string(scratch_ / "bad.csv") +
        ", line " + std::to_string(first + kAfter) + ": " + c.message;
    EXPECT_EQ(run.stderrOutput.find(expected), 0u) << run.stderrOutput;
  }
}

// What a student's own file may hold: comments, blank lines, a spreadsheet's
// byte order mark, CR LF, blanks around cells, empty rows and empty optional
// cells.
TEST_P(Analyse, WhatAStudentTypesIsRead) {
  const Rows rows = ModelRows({0.1, 25, {}}, UsualVolumes());
  std::string typed = "\xEF\xBB\xBFvolume_ml,ph\r\n# group 3, 12 May\r\n\r\n";
  for (const auto& [volume, ph] : rows) {
    typed += " " + volume + " , " + ph + "\r\n";
  }
  typed += ",\r\n   \r\n";
  std::string titrate = TitrateRecord(rows);
  titrate.insert(titrate.find("\n0,") + 1, "\n# the first point\n");
  for (const auto& [name, csv] :
       {std::pair{"typed", typed}, std::pair{"titrate", titrate}}) {
    SCOPED_TRACE(name);
    std::ofstream(scratch_ / "fine.csv", std::ios::binary) << csv;
    const RunResult run =
        Lab({"analyse", scratch_ / "fine.csv", "--format", "json"});
    ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
    EXPECT_EQ(run.stderrOutput, "");
    const nlohmann::json result = nlohmann::json::parse(run.output);
    EXPECT_EQ(result["points"], rows.size());
    EXPECT_EQ(result["adjustments"], nlohmann::json::array());
    EXPECT_NEAR(result["equivalence_ml"].get<double>(), 25, 0.1);
  }
}

// The five records a class brings, made by the independent model and read
// end to end: each figure printed is within a chemist's tolerance of the
// truth and of its own uncertainty, or it is not printed and a reason is.
TEST_P(Analyse, WhatAClassBringsIsReadRightOrRefusedWithAReason) {
  const struct {
    const char* name;
    IndependentSample sample;
    double noisePh;
    std::string analyte;
    std::size_t protonsToFirst;  // by the fit
    bool pKaHalfWay;             // a pKa at half the first end point
  } cases[] = {
      {"acetic", {false, {4.76}, 0.0873, 20, 0.1047}, 0.03, "acid", 1, true},
      {"ammonia", {true, {9.25}, 0.0912, 20, 0.1}, 0.01, "base", 1, true},
      {"diprotic", {false, {4.2, 5.6}, 0.05, 25, 0.1}, 0.01, "acid", 2, false},
      {"dilute", {false, {4.76}, 0.00105, 25, 0.001}, 0.01, "acid", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double endMl = c.sample.molar * c.sample.sampleMl /
                         c.sample.titrantMolar * c.protonsToFirst;
    const std::string path = scratch_ / (std::string(c.name) + ".csv");
    std::ofstream(path) << TitrateCsv(NoisyRecord(
        c.sample, StudentVolumes(c.sample, endMl + 10), c.noisePh, 5));
    const RunResult run = Lab({"analyse", path, "--format", "json", "--titrant",
                               std::to_string(c.sample.titrantMolar),
                               "--sample", std::to_string(c.sample.sampleMl)});
    ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
    const nlohmann::json result = nlohmann::json::parse(run.output);
    EXPECT_EQ(result["analyte"], c.analyte);
    ASSERT_EQ(result["equivalence_points"].size(), 1u) << run.output;
    const auto within = [&](const char* value, const char* uncertainty,
                            double truth, double tolerance) {
      ASSERT_TRUE(result[value].is_number()) << value << "\n" << run.output;
      const double found = result[value].get<double>();
      EXPECT_NEAR(found, truth, tolerance) << value;
      EXPECT_LE(std::fabs(found - truth),
                3 * result[uncertainty].get<double>() + tolerance / 10)
          << value;
    };
    within("equivalence_ml", "equivalence_uncertainty_ml", endMl,
           0.005 * endMl);
    within("concentration_mol_per_l", "concentration_uncertainty_mol_per_l",
           c.sample.molar, 0.005 * c.sample.molar);
    EXPECT_EQ(result["concentration_protons"], c.protonsToFirst);
    EXPECT_EQ(result["concentration_protons_from_fit"], true);
    if (c.pKaHalfWay) {
      within("pka", "pka_uncertainty", c.sample.pKas.front(), 0.03);
      // Gran's line, a second estimate from fewer points, is looser.
      within("gran_equivalence_ml", "gran_equivalence_uncertainty_ml", endMl,
             0.02 * endMl);
    } else {
      EXPECT_TRUE(result["pka"].is_null());
      EXPECT_NE(result["pka_reason"].get<std::string>().find(
                    "too close to it to be seen apart"),
                std::string::npos);
      EXPECT_TRUE(result["gran_equivalence_ml"].is_null());
    }
    ASSERT_TRUE(result["fit"].is_object()) << result["fit_reason"];
    EXPECT_EQ(result["fit"]["model"], "weak " + c.analyte);
    EXPECT_EQ(run.output.find("nan"), std::string::npos);
  }
}

// A fit that does not follow the points is no result: a record of a
// diprotic acid stopped before its end point is fitted by no model.
TEST_P(Analyse, AFitThatDoesNotFitIsNoResult) {
  const IndependentSample diprotic{false, {4.2, 5.6}, 0.05, 25, 0.1};
  std::vector<double> volumes;
  for (int ml = 0; ml <= 15; ++ml) volumes.push_back(ml);
  std::ofstream(scratch_ / "stopped.csv")
      << TitrateCsv(NoisyRecord(diprotic, volumes, 0.01, 3));
  const RunResult run = Lab({"analyse", scratch_ / "stopped.csv", "--format",
                             "json", "--titrant", "0.1", "--sample", "25"});
  ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  const nlohmann::json result = nlohmann::json::parse(run.output);
  EXPECT_TRUE(result["equivalence_points"].empty());
  if (result["fit"].is_object()) {
    // Where a model follows the points, its concentration is said to be
    // extrapolated beyond them.
    EXPECT_EQ(result["fit"]["extrapolated"], true) << run.output;
  } else {
    EXPECT_FALSE(result["fit_reason"].get<std::string>().empty());
  }
}

// Every reason in the JSON comes with its code and its values, which the
// live view translates: each record here gives the reasons named, and no
// reason of any record is without its code.
TEST_P(Analyse, EveryReasonInTheJsonHasItsCodeAndValues) {
  const IndependentSample diprotic{false, {4.2, 5.6}, 0.05, 25, 0.1};
  std::ofstream(scratch_ / "diprotic.csv") << TitrateCsv(
      NoisyRecord(diprotic, StudentVolumes(diprotic, 35), 0.01, 5));
  std::ofstream(scratch_ / "three.csv")
      << TypedRecord({{"0", "2.00"}, {"1", "2.10"}, {"2", "2.20"}});
  std::ofstream(scratch_ / "flat.csv") << TypedRecord({{"0", "3.00"},
                                                       {"1", "3.02"},
                                                       {"2", "3.04"},
                                                       {"3", "3.06"},
                                                       {"4", "3.08"},
                                                       {"5", "3.10"},
                                                       {"6", "3.12"}});
  const std::vector<std::string> given = {"--titrant", "0.1", "--sample", "25"};
  using Codes = std::map<std::string, std::string>;  // reason key, code
  const struct {
    const char* record;
    bool conditions;  // --titrant and --sample
    Codes codes;
    const char* valuesOf;  // a reason key
    const char* values;    // its values, as JSON
  } cases[] = {
      {"three.csv",
       false,
       {{"pka_reason", "fewer-points"},
        {"gran_reason", "fewer-points"},
        {"tangents_reason", "fewer-points"},
        {"concentration_reason", "fewer-points"},
        {"fit_reason", "needs-titrant-and-sample"}},
       "pka_reason",
       R"({"least_points":4})"},
      {"flat.csv",
       false,
       {{"pka_reason", "no-end-point"}, {"gran_reason", "no-end-point"}},
       "gran_reason",
       "{}"},
      {"hydrochloric.csv",
       false,
       {{"gran_reason", "gran-needs-sample"},
        {"pka_reason", "no-buffer-region"},
        {"concentration_reason", "needs-titrant-and-sample"}},
       "gran_reason",
       R"({"analyte":"acid"})"},
      {"hydrochloric.csv",
       true,
       {{"pka_reason", "no-buffer-region"}},
       "pka_reason",
       R"({"analyte":"acid"})"},
      {"diprotic.csv",
       true,
       {{"gran_reason", "first-end-point-several-protons"},
        {"pka_reason", "first-end-point-several-protons-pka"}},
       "pka_reason",
       R"({"protons":2})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.record) + (c.conditions ? " given" : ""));
    std::vector<std::string> arguments = {"analyse", scratch_ / c.record,
                                          "--format", "json"};
    if (c.conditions) {
      arguments.insert(arguments.end(), given.begin(), given.end());
    }
    const RunResult run = Lab(arguments);
    ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
    const nlohmann::json result = nlohmann::json::parse(run.output);
    for (const auto& [key, code] : c.codes) {
      EXPECT_EQ(result.value(key + "_code", ""), code) << key << "\n"
                                                       << run.output;
    }
    EXPECT_EQ(result[std::string(c.valuesOf) + "_values"],
              nlohmann::json::parse(c.values));
    for (const auto& [key, value] : result.items()) {
      if (!key.ends_with("_reason")) continue;
      EXPECT_TRUE(value.is_string()) << key;
      EXPECT_TRUE(result[key + "_code"].is_string()) << key;
      EXPECT_FALSE(result.value(key + "_code", "").empty()) << key;
      EXPECT_TRUE(result[key + "_values"].is_object()) << key;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, Analyse,
                         ::testing::ValuesIn(LabTestLocales()),
                         [](const auto& info) {
                           return LocaleTestName(info.param);
                         });

}  // namespace
