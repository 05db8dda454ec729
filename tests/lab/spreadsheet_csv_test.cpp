// analyse on a titration as spreadsheets save it (French Excel, LibreOffice
// with tabs, English Excel, every cell quoted), under a plain and a French
// locale: the same figures as from the record's own form, one line on
// standard error saying how it was read, and refusals that say where and
// what the file should hold.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chemistry/acid_base.h"
#include "independent_titration.h"
#include "run_program.h"
#include "scratch_files.h"
#include "test_locales.h"

namespace {

// A class's acetic acid: 20 mL of 0.1 mol/L with 0.1 mol/L base, steps of
// 1 mL then 0.2 mL and 0.5 mL around the end point, the meter's two
// decimals and a wobble of a hundredth.
struct Point {
  std::string volume, ph;  // with a '.', as the record writes them
};

std::vector<Point> ClassPoints() {
  const AcidSample acid{0.1, 20, {4.76}};
  std::vector<double> volumes;
  for (int i = 0; i <= 17; ++i) volumes.push_back(i);
  for (int i = 1; i <= 20; ++i) volumes.push_back(17 + 0.2 * i);
  for (double ml = 21.5; ml <= 30; ml += 0.5) volumes.push_back(ml);
  std::vector<Point> points;
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    const double wobble = (i % 3 == 0) ? 0.01 : (i % 3 == 1 ? -0.01 : 0);
    char volume[16], ph[16];
    std::snprintf(volume, sizeof volume, "%g", volumes[i]);
    std::snprintf(ph, sizeof ph, "%.2f",
                  TitrationPh(acid, 0.1, volumes[i]) + wobble);
    points.push_back({volume, ph});
  }
  return points;
}

std::string WithComma(std::string number) {
  for (char& c : number) {
    if (c == '.') c = ',';
  }
  return number;
}

// How a spreadsheet writes the file.
struct Saved {
  std::string name;
  std::string bom, header, separator, lineEnd;
  bool decimalComma, quoted;
  std::string said;  // the line on standard error; empty for none
};

std::string FileOf(const Saved& saved, const std::vector<Point>& points) {
  std::string file = saved.bom + saved.header + saved.lineEnd;
  const auto cell = [&saved](std::string number) {
    if (saved.decimalComma) number = WithComma(number);
    return saved.quoted ? "\"" + number + "\"" : number;
  };
  for (const Point& point : points) {
    file +=
        cell(point.volume) + saved.separator + cell(point.ph) + saved.lineEnd;
  }
  return file;
}

const std::string kRead = " read as a spreadsheet's CSV: ";

const Saved kSaved[] = {
    {"record", "", "volume_ml,ph", ",", "\n", false, false, ""},
    {"french_excel", "\xEF\xBB\xBF", "\"V (mL)\";\"pH\"", ";", "\r\n", true,
     false,
     "';' between cells, decimal commas, a byte order mark, a quoted column "
     "line, columns 'V (mL)' and 'pH' as volume_ml and ph"},
    {"libreoffice_tab", "", "Volume (mL)\tpH", "\t", "\n", true, false,
     "a tab between cells, decimal commas, columns 'Volume (mL)' and 'pH' as "
     "volume_ml and ph"},
    {"english_excel", "", "V,pH", ",", "\r\n", false, false,
     "columns 'V' and 'pH' as volume_ml and ph"},
    {"every_cell_quoted", "", "\"volume\";\"PH\"", ";", "\n", true, true,
     "';' between cells, decimal commas, a quoted column line, columns "
     "'volume' and 'PH' as volume_ml and ph"},
    {"semicolon_points", "", "volume_ml;ph", ";", "\n", false, false,
     "';' between cells"},
    {"record_with_bom", "\xEF\xBB\xBF", "volume_ml,ph", ",", "\r\n", false,
     false, ""},
};

class SpreadsheetCsv : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    environment_ = LocaleEnvironment(GetParam());
    if (!environment_) GTEST_SKIP() << "cannot have " << GetParam();
  }
  RunResult Lab(const std::vector<std::string>& arguments) {
    RunOptions options;
    options.arguments = arguments;
    options.environment = *environment_;
    return RunProgram(BuiltProgram("phm210-lab"), options);
  }
  std::string Written(const std::string& name, const std::string& bytes) {
    const std::string path = scratch_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  ScratchDirectory scratch_{"spreadsheet-csv"};
  std::optional<EnvironmentSettings> environment_;
};

// Every form gives the figures of the record's own, to the last digit.
TEST_P(SpreadsheetCsv, EachFormGivesTheRecordsFigures) {
  const std::vector<Point> points = ClassPoints();
  nlohmann::json reference;
  for (const Saved& saved : kSaved) {
    const std::string path =
        Written(saved.name + ".csv", FileOf(saved, points));
    const RunResult run = Lab({"analyse", path, "--titrant", "0.1", "--sample",
                               "20", "--format", "json"});
    ASSERT_EQ(run.exitStatus, 0) << saved.name << ": " << run.stderrOutput;
    EXPECT_EQ(run.stderrOutput,
              saved.said.empty()
                  ? ""
                  : "phm210-lab: analyse: " + path + kRead + saved.said + "\n")
        << saved.name;
    nlohmann::json result = nlohmann::json::parse(run.output);
    result.erase("record");
    if (reference.is_null()) {
      reference = result;
      // The curve is the class's: one end point near 20 mL.
      ASSERT_EQ(reference["equivalence_points"].size(), 1u);
      EXPECT_NEAR(reference["equivalence_ml"].get<double>(), 20, 0.1);
    } else {
      EXPECT_EQ(result, reference) << saved.name;
    }
  }
}

// plot and report read it as analyse does, and say so the same way.
TEST_P(SpreadsheetCsv, PlotAndReportSayTheFormToo) {
  if (!ProgramOnPath("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
  const Saved& french = kSaved[1];
  const std::string path = Written("bench4.csv", FileOf(french, ClassPoints()));
  const struct {
    std::string command, output;
  } commands[] = {{"plot", "curve.svg"}, {"report", "report.pdf"}};
  for (const auto& c : commands) {
    const RunResult run =
        Lab({c.command, path, "--output", scratch_ / c.output});
    EXPECT_EQ(run.exitStatus, 0) << c.command << ": " << run.stderrOutput;
    EXPECT_EQ(run.stderrOutput, "phm210-lab: " + c.command + ": " + path +
                                    kRead + french.said + "\n");
    EXPECT_GT(FileBytes(scratch_ / c.output).size(), 0u) << c.command;
  }
}

// What is refused stays refused, with the line, the reason and the row;
// a file without the column line is told the line it needs.
TEST_P(SpreadsheetCsv, RefusalsSayWhereAndWhat) {
  const std::string needs =
      " should begin with the volume (mL) and the pH, as in volume_ml,ph (or "
      "V;pH from a spreadsheet), and each row give them, as in 10.5,8.73 (or "
      "10,5;8,73)\n";
  const struct {
    std::string name, bytes, said;
  } cases[] = {
      {"comma_cut", "V,pH\n19,7.9\n20,8,73\n",
       ", line 3: 3 cells, more than the 2 columns (a decimal comma? the "
       "numbers of a record take a point: 8.73): '20,8,73'\n"},
      {"tab_as_one_cell", "V;pH\n1\t2,9\n",
       ", line 2: its volume is no number (cells are separated by ';', as in "
       "the column line): '1\\t2,9'\n"},
      {"thousands", "V;pH\n1;2,9\n1.234,5;7,1\n",
       ", line 3: its volume is no number: '1.234,5;7,1'\n"},
      {"two_commas", "V;pH\n1;2,9,1\n",
       ", line 2: its pH is no number: "
       "'1;2,9,1'\n"},
      {"ph_typo", "\xEF\xBB\xBFV;pH\n1;2,9\n2;51,3\n",
       ", line 3: its pH is outside -2 to 16, which no meter reads (a missing "
       "decimal point?): '2;51,3'\n"},
      {"three_cells", "V;pH\n1;2,9;7\n",
       ", line 2: 3 cells, more than the 2 columns: '1;2,9;7'\n"},
      {"escaped_echo", "V\tpH\n1\t\x1b]0;x\x07\n",
       ", line 2: its pH is no number: '1\\t\\x1B]0;x\\x07'\n"},
      {"litres", "\"Volume (L)\";\"pH\"\n0,001;2,9\n",
       " is no titration record: its column line '\"Volume (L)\";\"pH\"'" +
           needs},
      {"only_comments", "# a note\n\n",
       " is no titration record: it has no "
       "column line, which" +
           needs},
  };
  for (const auto& c : cases) {
    const std::string path = Written(c.name + ".csv", c.bytes);
    const RunResult run = Lab({"analyse", path, "--format", "json"});
    EXPECT_EQ(run.exitStatus, 2) << c.name;
    EXPECT_EQ(run.output, "") << c.name;
    EXPECT_EQ(run.stderrOutput, "phm210-lab: analyse: " + path + c.said)
        << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, SpreadsheetCsv,
                         ::testing::ValuesIn(LabTestLocales()),
                         [](const auto& info) {
                           return LocaleTestName(info.param);
                         });

}  // namespace
