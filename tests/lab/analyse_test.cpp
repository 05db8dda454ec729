// analyse and report as a student runs them on a recorded titration, under
// a plain and a French locale: the figures with their uncertainty, the
// reasons where there are none, refusals before anything is read, and the
// PDF read back with pdftotext.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "chemistry/acid_base.h"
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
        "equivalence point: 2[45]P\\d+ \\+/- 0P0\\d+ mL at "
        "pH 8P7\\d \\(peak of dpH/dV, 9P\\d+ pH/mL\\)",
        "Gran estimate of the first: 2[45]P\\d+ \\+/- 0P\\d+ mL",
        "pKa \\(pH at half the first equivalence volume\\): 4P7\\d+ \\+/- "
        "0P00\\d\\d",
        "concentration of the acid: 0P\\d+ \\+/- 0P0+\\d\\d mol/L \\(first "
        "equivalence point, 0P1 mol/L titrant, 25 mL sample\\)",
        "fit of the whole curve \\(standard errors of the fit\\): a weak acid "
        "of 1 proton, pKa 4P76\\d+ \\+/- 0P\\d+, concentration 0P\\d+ \\+/- "
        "0P\\d+ mol/L, residual 0P00\\d pH RMS"}) {
    EXPECT_TRUE(std::regex_search(run.output, pattern("^" + line + "$")))
        << line << "\n"
        << run.output;
  }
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
           "0.1", "--sample", "25", "--title", "Vinegar, group 3"});
  ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  EXPECT_EQ(run.output, "");
  RunOptions read;
  read.arguments = {"-layout", pdf, "-"};
  const RunResult text = RunProgram("/usr/bin/pdftotext", read);
  ASSERT_EQ(text.exitStatus, 0);
  for (const std::string part :
       {"Vinegar, group 3", "equivalence point: 2", "pKa (pH at half",
        "concentration of the acid: 0", "V (mL)", "22.20",
        "half-equivalence"}) {
    EXPECT_NE(text.output.find(Localised(part)), std::string::npos)
        << part << "\n"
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
}

INSTANTIATE_TEST_SUITE_P(Locales, Analyse,
                         ::testing::ValuesIn(LabTestLocales()),
                         [](const auto& info) {
                           return LocaleTestName(info.param);
                         });

}  // namespace
