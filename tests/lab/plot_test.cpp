// plot as users run it: a picture only where --output says, one line and a
// status when there is nothing to draw or no record to draw from, and log
// curves broken wherever the record has a gap.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "independent_titration.h"
#include "lab_session.h"
#include "run_program.h"
#include "scratch_files.h"
#include "simulated_meter.h"
#include "test_locales.h"

namespace {

using namespace std::chrono_literals;

RunResult Lab(const std::vector<std::string>& arguments,
              const EnvironmentSettings& environment = {{"LC_ALL", "C"}}) {
  RunOptions options;
  options.arguments = arguments;
  options.environment = environment;
  options.stdoutKind = StdoutKind::File;
  return RunProgram(BuiltProgram("phm210-lab"), options);
}

std::string Written(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Two sessions in one record, the first with a port that went away for a
// sample and with samples skipped, the second twenty seconds after the
// first began: four pieces of curve.
const char* const kTwoSessionsCsv =
    "# phm210-lab 1.0\n# port: /dev/ttyUSB0\n"
    "# start: 2026-12-12T10:00:00.000+01:00\n# interval: 1s\n"
    "# note: buffer_7 check\n"
    "seq,time,elapsed_s,ph,status,latency_ms\n"
    "1,t,0.000,7.01,ok,1.0\n2,t,1.000,7.02,ok,1.0\n"
    "3,t,2.000,,disconnected,\n"
    "4,t,3.000,7.05,ok,1.0\n5,t,4.000,7.06,ok,1.0\n"
    "8,t,7.000,7.08,skipped,1.0\n9,t,8.000,7.09,ok,1.0\n"
    "# phm210-lab 1.0\n# port: /dev/ttyUSB0\n"
    "# start: 2026-12-12T10:00:20.000+01:00\n# interval: 1s\n"
    "1,t,0.000,6.90,ok,1.0\n2,t,1.000,6.95,ok,1.0\n";

std::string NdjsonRow(int seq, double elapsed, const std::string& ph,
                      const std::string& status) {
  return "{\"seq\":" + std::to_string(seq) +
         ",\"time\":\"t\",\"elapsed_s\":" + std::to_string(elapsed) +
         ",\"ph\":" + ph + ",\"status\":\"" + status +
         "\",\"latency_ms\":1.0}\n";
}

std::string NdjsonStart(const std::string& start, const std::string& note) {
  return "{\"kind\":\"start\",\"program\":\"phm210-lab\",\"version\":\"1.0\","
         "\"port\":\"/dev/ttyUSB0\",\"start\":\"" +
         start + "\",\"interval_s\":1,\"note\":" + note + "}\n";
}

// The same record as NDJSON.
std::string TwoSessionsNdjson() {
  return NdjsonStart("2026-12-12T10:00:00.000+01:00", "\"buffer_7 check\"") +
         NdjsonRow(1, 0, "7.01", "ok") + NdjsonRow(2, 1, "7.02", "ok") +
         NdjsonRow(3, 2, "null", "disconnected") +
         NdjsonRow(4, 3, "7.05", "ok") + NdjsonRow(5, 4, "7.06", "ok") +
         NdjsonRow(8, 7, "7.08", "skipped") + NdjsonRow(9, 8, "7.09", "ok") +
         NdjsonStart("2026-12-12T10:00:20.000+01:00", "null") +
         NdjsonRow(1, 0, "6.90", "ok") + NdjsonRow(2, 1, "6.95", "ok");
}

// The pieces of the first curve gnuplot drew in an SVG: each begins with a
// move (M) in the curve's path.
std::size_t CurvePieces(const std::string& svg) {
  const std::size_t path = svg.find("<path stroke='rgb( 33, 102, 172)'");
  if (path == std::string::npos) return 0;
  const std::size_t from = svg.find("d='", path) + 3;
  const std::string moves = svg.substr(from, svg.find('\'', from) - from);
  std::size_t pieces = 0;
  for (const char c : moves) pieces += c == 'M';
  return pieces;
}

class Plots : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!ProgramOnPath("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
    const auto environment = LocaleEnvironment(GetParam());
    if (!environment) GTEST_SKIP() << GetParam() << " cannot be had here";
    environment_ = *environment;
  }
  EnvironmentSettings environment_;
  const ScratchDirectory scratch_{"lab-plot"};
};

TEST_P(Plots, SessionsAndGapsBreakTheLogCurve) {
  for (const auto& [name, text] :
       {std::pair<std::string, std::string>{"log.csv", kTwoSessionsCsv},
        {"log.ndjson", TwoSessionsNdjson()}}) {
    SCOPED_TRACE(name);
    const std::string record = Written(scratch_ / name, text);
    const std::string svg = scratch_ / (name + ".svg");
    const RunResult run = Lab({"plot", record, "--output", svg}, environment_);
    ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
    EXPECT_EQ(run.output, "");
    const std::string picture = FileBytes(svg);
    EXPECT_EQ(CurvePieces(picture), 4u);
    // The title tells when and why; the time runs from the first start.
    EXPECT_NE(picture.find("Meter log, 2 sessions, started 2026-12-12 10:00: "
                           "buffer_7 check"),
              std::string::npos);
    EXPECT_NE(picture.find("Time since the first session's start (s)"),
              std::string::npos);
    EXPECT_NE(picture.find("> 20</tspan>"), std::string::npos);
  }
}

// Sessions that log made and appended: each is drawn apart. Samples one
// after another, without a schedule: a loaded machine that let a scheduled
// sample overrun would leave a gap, and a gap is a piece of its own.
TEST_P(Plots, AppendedSessionsOfARealLogAreDrawnApart) {
  SimulatedMeter meter({"--ph", "7.01", "--mv", "-12"});
  const std::string record = scratch_ / "appended.csv";
  for (const char* note : {"first", "second"}) {
    const RunResult run = Lab(
        {"--port", meter.DevicePath(), "log", "--interval", "0", "--count", "3",
         "--channels", "ph,mv", "--output", record, "--append", "--note", note},
        environment_);
    ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  }
  const std::string svg = scratch_ / "appended.svg";
  const RunResult run = Lab({"plot", record, "--output", svg}, environment_);
  ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  // A meter that reads the same all along is drawn without gnuplot's
  // warnings about an empty range.
  EXPECT_EQ(run.stderrOutput, "");
  const std::string picture = FileBytes(svg);
  EXPECT_EQ(CurvePieces(picture), 2u);
  EXPECT_NE(picture.find("Meter log, 2 sessions, started "), std::string::npos);
  EXPECT_NE(picture.find(": first</text>"), std::string::npos);
  EXPECT_NE(picture.find("Potential (mV)"), std::string::npos);
}

TEST_P(Plots, ARowCutShortIsAGap) {
  const std::string record =
      Written(scratch_ / "cut.csv",
              "# phm210-lab 1.0\nseq,time,elapsed_s,ph,mv,status,latency_ms\n"
              "1,t,0.000,7.01,-12,ok,1.0\n2,t,1.000,7.02,-12,ok,1.0\n"
              "3,t,2.000,9.5\n"
              "4,t,3.000,7.03,-12,ok,1.0\n5,t,4.000,7.04,-12,ok,1.0\n");
  const std::string svg = scratch_ / "cut.svg";
  const RunResult run = Lab({"plot", record, "--output", svg}, environment_);
  ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  const std::string picture = FileBytes(svg);
  EXPECT_EQ(CurvePieces(picture), 2u);
  // The cut row's pH is drawn nowhere: the axis stays near 7.
  EXPECT_EQ(picture.find(">9.5</tspan>"), std::string::npos);
  EXPECT_EQ(picture.find("> 9</tspan>"), std::string::npos);
}

// A titration is drawn from the points analyse takes: a bad cell is refused
// with its line as analyse refuses it, and a change is said.
TEST_P(Plots, ATitrationIsReadAsAnalyseReadsIt) {
  const std::string bad =
      Written(scratch_ / "bad.csv", "volume_ml,ph\n0,2.9\n1,3;4\n2,3.8\n");
  const RunResult refused =
      Lab({"plot", bad, "--output", scratch_ / "bad.svg"}, environment_);
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_NE(refused.stderrOutput.find("line 3: its pH is no number: '1,3;4'"),
            std::string::npos)
      << refused.stderrOutput;
  const std::string twice =
      Written(scratch_ / "twice.csv",
              "volume_ml,ph\n0,2.9\n1,3.4\n2,3.8\n2,3.9\n3,4.1\n4,4.6\n"
              "5,5.5\n6,9\n7,11\n8,11.5\n");
  const RunResult drawn =
      Lab({"plot", twice, "--output", scratch_ / "twice.svg"}, environment_);
  ASSERT_EQ(drawn.exitStatus, 0) << drawn.stderrOutput;
  EXPECT_NE(drawn.stderrOutput.find("adjusted: lines 4 and 5, volume 2 mL "
                                    "given twice: merged"),
            std::string::npos)
      << drawn.stderrOutput;
}

TEST_P(Plots, TheSlopeCurveIsNeverClipped) {
  // A base titrated with an acid: the pH falls, every slope is negative.
  const std::string record =
      Written(scratch_ / "falling.csv",
              "volume_ml,ph\n0,12.5\n5,12.2\n9,11.5\n10,7\n11,2.5\n15,1.8\n");
  const std::string svg = scratch_ / "falling.svg";
  const RunResult run = Lab({"plot", record, "--output", svg}, environment_);
  ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  const std::string picture = FileBytes(svg);
  // The slope is drawn as |dpH/dV|: its axis reaches up to the steepest
  // fall, 4.5 pH/mL, and no tick is negative.
  EXPECT_NE(picture.find("> 4.5</tspan>"), std::string::npos);
  EXPECT_EQ(picture.find(">-"), std::string::npos);
}

// The parallel tangents a student draws by hand, and their middle line,
// drawn on the curve of a record such as a class brings (a weak acid, the
// meter's noise, finer steps near the end point), with the end point that
// analyse gives them.
TEST_P(Plots, TheParallelTangentsAreDrawnWithAnalysesEndPoint) {
  const IndependentSample acetic{.pKas = {4.76}};
  const std::string record = Written(
      scratch_ / "acetic.csv",
      TitrateCsv(NoisyRecord(acetic, StudentVolumes(acetic, 40), 0.01, 7)));
  const std::string svg = scratch_ / "acetic.svg";
  const RunResult run = Lab({"plot", record, "--output", svg}, environment_);
  ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  const RunResult analysed = Lab({"analyse", record}, environment_);
  std::smatch tangents;
  ASSERT_TRUE(std::regex_search(
      analysed.output, tangents,
      std::regex("parallel tangents at the first: ([0-9]+)[.,]([0-9]+) mL")))
      << analysed.output;
  const std::string picture = FileBytes(svg);
  EXPECT_NE(picture.find(">parallel tangents<"), std::string::npos);
  EXPECT_NE(picture.find(">middle line: " + tangents[1].str() + "." +
                         tangents[2].str() + " mL<"),
            std::string::npos)
      << tangents[0];
}

TEST_P(Plots, ExtensionsInAnyCase) {
  const std::string record = Written(scratch_ / "log.csv", kTwoSessionsCsv);
  const struct {
    std::string name, start;
  } cases[] = {{"a.PNG", "\x89PNG"}, {"b.Svg", "<?xml"}, {"c.PDF", "%PDF-"}};
  for (const auto& c : cases) {
    const RunResult run =
        Lab({"plot", record, "--output", scratch_ / c.name}, environment_);
    EXPECT_EQ(run.exitStatus, 0) << run.stderrOutput;
    EXPECT_TRUE(FileBytes(scratch_ / c.name).starts_with(c.start)) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, Plots, ::testing::ValuesIn(LabTestLocales()),
                         [](const auto& info) {
                           return LocaleTestName(info.param);
                         });

class PlotRefusals : public ::testing::Test {
 protected:
  const ScratchDirectory scratch_{"lab-plot-refused"};
};

// No picture goes anywhere but into the file named: a folder that is not
// there is found before gnuplot runs, and nothing reaches standard output.
TEST_F(PlotRefusals, APictureInAMissingFolderIsStatusFour) {
  const std::string record = Written(scratch_ / "log.csv", kTwoSessionsCsv);
  const std::string file = Written(scratch_ / "file", "x");
  const struct {
    std::string output, problem;
  } cases[] = {
      {scratch_ / "missing/log.png",
       "the folder " + scratch_ / "missing" + " does not exist"},
      {file + "/log.svg", file + " is no folder"},
  };
  for (const auto& c : cases) {
    const RunResult run = Lab({"plot", record, "--output", c.output});
    EXPECT_EQ(run.exitStatus, 4);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.stderrOutput, "phm210-lab: plot: cannot write " + c.output +
                                    ": " + c.problem + "\n");
  }
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "missing"));
}

// A titration whose picture's folder is missing is refused before anything
// is measured.
TEST_F(PlotRefusals, TitrationWithAPictureThatCannotBeWrittenIsRefusedFirst) {
  SimulatedMeter meter({"--ph", "7.01"});
  RunOptions options;
  options.arguments = {"--port", meter.DevicePath(), "titrate", "--plot",
                       scratch_ / "missing/curve.svg"};
  options.environment = {{"LC_ALL", "C"}};
  const RunResult run = RunProgram(BuiltProgram("phm210-lab"), options);
  EXPECT_EQ(run.exitStatus, 4);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.stderrOutput, "phm210-lab: titrate: --plot: the folder " +
                                  (scratch_ / "missing") + " does not exist\n");
}

// The titration's summary is all that standard output gets, even when its
// picture cannot be drawn at the end (its folder went away meanwhile).
TEST_F(PlotRefusals, TitrationSummaryStaysAloneOnStandardOutput) {
  SimulatedMeter meter({"--ph", "7.01"});
  BackgroundOptions options;
  options.inputPipe = true;
  std::filesystem::create_directory(scratch_ / "going");
  const std::string picture = scratch_ / "going/curve.svg";
  BackgroundRun run(BuiltProgram("phm210-lab"),
                    {"--port", meter.DevicePath(), "titrate", "--stable",
                     "0.02/0.3s", "--format", "json", "--plot", picture},
                    options);
  for (const char* volume : {"0", "1"}) {
    const std::size_t before = run.Errors().size();
    run.Feed(volume);
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (run.Errors().find("point ", before) == std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), limit) << run.Errors();
      std::this_thread::sleep_for(20ms);
    }
  }
  std::filesystem::remove(scratch_ / "going");
  run.Feed("q");
  EXPECT_EQ(run.Wait(), 4) << run.Errors();
  EXPECT_NO_THROW(nlohmann::json::parse(run.Output())) << run.Output();
  EXPECT_NE(run.Errors().find("plot: cannot write " + picture),
            std::string::npos)
      << run.Errors();
  EXPECT_FALSE(std::filesystem::exists(picture));
}

TEST_F(PlotRefusals, FewerThanTwoReadingsIsStatusOneAndNoFile) {
  const std::string columns =
      "# phm210-lab 1.0\nseq,time,elapsed_s,ph,status,latency_ms\n";
  const struct {
    std::string name, text;
    int rows;
  } cases[] = {
      {"header.csv", columns, 0},
      {"one.csv", columns + "1,t,0.000,7.01,ok,1.0\n", 1},
      {"gone.csv",
       columns + "1,t,0.000,,disconnected,\n2,t,1.000,7.01,ok,1.0\n", 1},
      {"start.ndjson", NdjsonStart("2026-12-12T10:00:00.000+01:00", "null"), 0},
      {"titration.csv", "volume_ml,ph\n0,3.1\n", 1},
  };
  for (const auto& c : cases) {
    const std::string record = Written(scratch_ / c.name, c.text);
    const std::string picture = scratch_ / (c.name + ".png");
    const RunResult run = Lab({"plot", record, "--output", picture});
    EXPECT_EQ(run.exitStatus, 1) << c.name;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.stderrOutput,
              "phm210-lab: plot: " + record + " has " + std::to_string(c.rows) +
                  (c.rows == 1 ? " row" : " rows") +
                  " with a reading; a curve needs at least two\n");
    EXPECT_FALSE(std::filesystem::exists(picture)) << c.name;
  }
}

// Whatever the file holds, it is read as a stream: a gigabyte without a line
// end takes no more memory than a small file.
TEST_F(PlotRefusals, AFileThatIsNoRecordIsStatusTwo) {
  const std::string sparse = scratch_ / "sparse.csv";
  std::ofstream(sparse).close();
  std::filesystem::resize_file(sparse, std::uintmax_t{1} << 30);
  const struct {
    std::string path, why;
  } cases[] = {
      {Written(scratch_ / "notes.txt", "shopping list\nbread\n"),
       "its first line 'shopping list' is not the column line of a "
       "titration or a log: a titration's begins with the volume (mL) and "
       "the pH, as in volume_ml,ph (or V;pH from a spreadsheet), with rows "
       "such as 10.5,8.73; a log's has elapsed_s and its channels (ph, mv, "
       "temp_c)"},
      {Written(scratch_ / "other.json", "{\"a\":1}\n[1,2]\n"),
       "it holds no titration and no log"},
      {sparse, "it holds no titration and no log"},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.arguments = {"plot", c.path, "--output", scratch_ / "out.svg"};
    options.environment = {{"LC_ALL", "C"}};
#if !defined(__SANITIZE_ADDRESS__)
    // The address sanitizer reserves far more address space than any
    // limit that shows a bound; there the behaviour alone is checked.
    options.resourceLimits = {{RLIMIT_AS, rlim_t{256} << 20}};
#endif
    const RunResult run = RunProgram(BuiltProgram("phm210-lab"), options);
    EXPECT_EQ(run.exitStatus, 2) << c.path;
    EXPECT_EQ(run.stderrOutput, "phm210-lab: plot: " + c.path +
                                    " is no record of phm210-lab: " + c.why +
                                    "\n");
  }
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "out.svg"));
}

}  // namespace
