// Titrations and electrode checks rehearsed on the simulated meter: the test
// plays the student, changing the solution through the control FIFO before
// each line it types.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lab_session.h"
#include "run_program.h"
#include "scratch_files.h"
#include "simulated_meter.h"
#include "test_locales.h"

namespace {

using namespace std::chrono_literals;

// A still meter and a short window keep each point well under a second.
const std::string kQuickStable = "0.02/0.3s";

class Rehearsal : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return directory_ / name; }
  // The student changes the solution, then types the line; the next change
  // waits until the program has taken its point (or said why not).
  void Step(const SimulatedMeter& meter, BackgroundRun& run,
            const std::string& control, const std::string& line,
            const std::string& doneWhen, std::size_t times) {
    if (!control.empty()) meter.Control(control);
    run.Feed(line);
    ASSERT_TRUE(run.AwaitErrors(doneWhen, times))
        << "no " << doneWhen << " after '" << line << "':\n"
        << run.Errors();
  }
  // Titrates to each volume, typed as the burette reading, as an increment
  // or as an empty line for the step of 2 mL.
  nlohmann::json Titrate(const SimulatedMeter& meter,
                         const std::vector<double>& volumes) {
    BackgroundOptions options;
    options.inputPipe = true;
    BackgroundRun run(BuiltProgram("phm210-lab"),
                      {"--port", meter.DevicePath(), "titrate", "--step", "2",
                       "--stable", kQuickStable, "--format", "json", "--output",
                       Path("points.csv"), "--plot", Path("curve.svg")},
                      options);
    double last = 0;
    std::size_t points = 0;
    for (const double volume : volumes) {
      std::ostringstream line;
      if (points > 0 && volume - last == 2) {
        line << "";
      } else if (points > 0 && volume - last == 0.5) {
        line << "+0.5";
      } else {
        line << volume;
      }
      std::ostringstream control;
      control << "volume " << volume;
      Step(meter, run, control.str(), line.str(), "point ", ++points);
      last = volume;
    }
    run.Feed("q");
    EXPECT_EQ(run.Wait(), 0) << run.Errors();
    return nlohmann::json::parse(run.Output());
  }
  ScratchDirectory directory_{"lab-titrate"};
};

std::vector<double> Volumes(double from, double to, double step) {
  std::vector<double> volumes;
  for (double v = from; v <= to + 1e-9; v += step) volumes.push_back(v);
  return volumes;
}

// The lines of a points file that are points: neither the columns nor the
// header's comments.
std::vector<std::string> PointRows(const std::string& csv) {
  std::vector<std::string> lines;
  EXPECT_TRUE(SplitWholeLines(csv, lines)) << "a row cut short:\n" << csv;
  std::vector<std::string> rows;
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == '#' || line.rfind("volume_ml,", 0) == 0) {
      continue;
    }
    EXPECT_EQ(Count(line, ","), 5u) << line;
    rows.push_back(line.substr(0, line.find(',')));
  }
  return rows;
}

TEST_F(Rehearsal, StrongAcidEquivalencePoint) {
  SimulatedMeter meter(
      {"--control", Path("control"), "--acid", "0.1:25", "--base", "0.1"});
  std::vector<double> volumes = Volumes(0, 22, 2);
  for (const double v : Volumes(22.5, 27, 0.5)) volumes.push_back(v);
  for (const double v : {29.0, 31.0}) volumes.push_back(v);
  const nlohmann::json summary = Titrate(meter, volumes);

  ASSERT_EQ(summary["points"].size(), volumes.size());
  ASSERT_TRUE(summary["equivalence_ml"].is_number()) << summary.dump();
  EXPECT_NEAR(summary["equivalence_ml"].get<double>(), 25.0, 0.25);
  EXPECT_NEAR(summary["equivalence_ph"].get<double>(), 7.0, 1.0);
  EXPECT_EQ(summary["equivalence_points"].size(), 1u);
  // The first point: 0.1 M strong acid, pH 1.
  EXPECT_NEAR(summary["points"][0]["ph"].get<double>(), 1.0, 0.011);

  const std::string csv = FileBytes(Path("points.csv"));
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "volume_ml,ph,mv,temp_c,time,waited_s");
  EXPECT_EQ(PointRows(csv).size(), volumes.size());
  EXPECT_EQ(csv.substr(csv.find("\n", csv.find("# start: ")) + 1, 11),
            "0,1,0,25,20");
}

TEST_F(Rehearsal, WeakAcidHalfEquivalenceIsItsPKa) {
  SimulatedMeter meter(
      {"--control", Path("control"), "--acid", "0.1:25:4.76", "--base", "0.1"});
  std::vector<double> volumes = Volumes(0, 24, 2);
  for (const double v : Volumes(24.5, 26, 0.5)) volumes.push_back(v);
  for (const double v : {28.0, 30.0}) volumes.push_back(v);
  const nlohmann::json summary = Titrate(meter, volumes);

  ASSERT_TRUE(summary["half_equivalence_ph"].is_number()) << summary.dump();
  EXPECT_NEAR(summary["half_equivalence_ph"].get<double>(), 4.76, 0.05);
  EXPECT_NEAR(summary["equivalence_ml"].get<double>(), 25.0, 0.25);
  // The salt of a weak acid is a base: the end point lies above 7.
  EXPECT_GT(summary["equivalence_ph"].get<double>(), 7.5);
  if (ProgramOnPath("gnuplot")) {
    EXPECT_NE(FileBytes(Path("curve.svg")).find("half-equivalence: pH 4.7"),
              std::string::npos);
  }
}

TEST_F(Rehearsal, BadLinesAreNamedAndSkippedAndUndoTakesBack) {
  SimulatedMeter meter({"--control", Path("control"), "--acid", "0.1:25"});
  BackgroundOptions options;
  options.inputPipe = true;
  BackgroundRun run(
      BuiltProgram("phm210-lab"),
      {"--port", meter.DevicePath(), "titrate", "--stable", kQuickStable},
      options);
  Step(meter, run, "", "0", "point 1:", 1);
  Step(meter, run, "", "ten", "line 2: 'ten' is no volume", 1);
  Step(meter, run, "volume 5", "5", "point 2:", 1);
  Step(meter, run, "", "4.5",
       "line 4: 4.5 mL is not past the last point's 5 mL", 1);
  Step(meter, run, "", "+-1", "line 5: '+-1' is no volume", 1);
  Step(meter, run, "", "u", "took back the point at 5 mL", 1);
  Step(meter, run, "", "u", "took back the point at 0 mL", 1);
  Step(meter, run, "", "u", "line 8: no point to take back", 1);
  Step(meter, run, "volume 3", "3", "point 1:", 2);
  run.CloseInput();  // the end of input finishes, as q does
  EXPECT_EQ(run.Wait(), 0) << run.Errors();
  EXPECT_EQ(run.Output(),
            "points: 1\n"
            "equivalence point: none found (fewer than 4 points)\n");
}

TEST_F(Rehearsal, PointsFileHoldsEveryReportedPointAtOnce) {
  SimulatedMeter meter({"--control", Path("control"), "--acid", "0.1:25"});
  BackgroundOptions options;
  options.inputPipe = true;
  BackgroundRun run(BuiltProgram("phm210-lab"),
                    {"--port", meter.DevicePath(), "titrate", "--stable",
                     kQuickStable, "--output", Path("points.csv")},
                    options);
  // Before any point: the columns, then the header of a record.
  const auto limit = std::chrono::steady_clock::now() + 30s;
  while (Count(FileBytes(Path("points.csv")), "# start: ") == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), limit) << run.Errors();
    std::this_thread::sleep_for(20ms);
  }
  const std::string header = FileBytes(Path("points.csv"));
  EXPECT_EQ(header.substr(0, header.find("# start: ")),
            "volume_ml,ph,mv,temp_c,time,waited_s\n# phm210-lab " +
                std::string(PHM210_LAB_VERSION) +
                "\n# port: " + meter.DevicePath() + "\n");
  for (int point = 1; point <= 5; ++point) {
    Step(meter, run, "volume " + std::to_string(point * 2),
         std::to_string(point * 2), "point ", point);
  }
  // `u` cuts the file back to where the last point began.
  Step(meter, run, "", "u", "took back the point at 10 mL", 1);
  EXPECT_EQ(PointRows(FileBytes(Path("points.csv"))),
            (std::vector<std::string>{"2", "4", "6", "8"}));
  Step(meter, run, "volume 9", "9", "point 5:", 2);
  EXPECT_EQ(PointRows(FileBytes(Path("points.csv"))),
            (std::vector<std::string>{"2", "4", "6", "8", "9"}));
  // Killed where it stands: the points reported are there, whole.
  run.Signal(SIGKILL);
  EXPECT_EQ(run.Wait(), -1);
  const std::string csv = FileBytes(Path("points.csv"));
  EXPECT_EQ(csv.substr(0, header.size()), header);
  EXPECT_EQ(PointRows(csv),
            (std::vector<std::string>{"2", "4", "6", "8", "9"}));
}

TEST_F(Rehearsal, ExistingPointsFileIsStatusTwoAndKept) {
  SimulatedMeter meter({"--ph", "7"});
  std::ofstream(Path("points.csv")) << "an earlier titration\n";
  RunOptions options;
  options.arguments = {"--port", meter.DevicePath(), "titrate", "--output",
                       Path("points.csv")};
  const RunResult run = RunProgram(BuiltProgram("phm210-lab"), options);
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.stderrOutput, "phm210-lab: " + Path("points.csv") +
                                  " exists; give another name\n");
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(FileBytes(Path("points.csv")), "an earlier titration\n");
}

TEST_F(Rehearsal, FullDiskIsFoundAtThePointThatCannotBeWritten) {
  SimulatedMeter meter({"--control", Path("control"), "--acid", "0.1:25"});
  BackgroundOptions options;
  options.inputPipe = true;
  BackgroundRun run(BuiltProgram("phm210-lab"),
                    {"--port", meter.DevicePath(), "titrate", "--stable",
                     kQuickStable, "--output", Path("points.csv")},
                    options);
  Step(meter, run, "", "0", "point 1:", 1);
  Step(meter, run, "volume 2", "2", "point 2:", 1);
  // The disk fills up: room for a few bytes more, not for a row.
  const std::string written = FileBytes(Path("points.csv"));
  const rlimit fileSize{written.size() + 10, written.size() + 10};
  ASSERT_EQ(prlimit(run.Pid(), RLIMIT_FSIZE, &fileSize, nullptr), 0);
  Step(meter, run, "volume 4", "4",
       "4 mL: cannot write the point to " + Path("points.csv") +
           ": File too large",
       1);
  run.CloseInput();  // it ends by itself; without the input all the same
  EXPECT_EQ(run.Wait(), 4) << run.Errors();
  EXPECT_EQ(FileBytes(Path("points.csv")), written);
  EXPECT_EQ(Count(run.Errors(), "point 3:"), 0u) << run.Errors();
  EXPECT_EQ(run.Output(),
            "points: 2\n"
            "equivalence point: none found (fewer than 4 points)\n");
}

TEST_F(Rehearsal, MeterThatStopsAnsweringIsNamedSo) {
  SimulatedMeter meter({"--control", Path("control"), "--acid", "0.1:25"});
  BackgroundOptions options;
  options.inputPipe = true;
  BackgroundRun run(BuiltProgram("phm210-lab"),
                    {"--port", meter.DevicePath(), "titrate", "--stable",
                     kQuickStable, "--timeout", "20s"},
                    options);
  Step(meter, run, "", "0", "point 1:", 1);
  Step(meter, run, "silent 1", "2", "2 mL: ", 1);
  EXPECT_NE(run.Errors().find("2 mL: the meter does not answer (3 queries "
                              "in a row without a reply); no point recorded"),
            std::string::npos)
      << run.Errors();
  Step(meter, run, "silent 0", "3", "point 2:", 1);
  run.CloseInput();
  // The 2 mL stays without its point: the titration is not whole.
  EXPECT_EQ(run.Wait(), 1) << run.Errors();
}

// A titration whose volumes got no point says so by its status, as read
// does: 1 when the meter did not answer, 3 when the pH did not settle.
TEST_F(Rehearsal, VolumesWithoutTheirPointSetTheStatus) {
  struct Case {
    const char* name;
    std::vector<std::string> meter;
    const char* timeout;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a meter that never answers",
       {"--silent"},
       "20s",
       1,
       "1 mL: the meter does not answer (3 queries in a row without a "
       "reply); no point recorded\n"},
      {"no reply within the time limit",
       {"--silent"},
       "1s",
       1,
       "1 mL: no usable pH reading within 1s; no point recorded\n"},
      {"a pH that never settles",
       {"--noise", "ph:0.05", "--seed", "3"},
       "1s",
       3,
       "1 mL: the pH was not stable within 1s; no point recorded\n"},
  };
  for (const std::string& locale : LabTestLocales()) {
    const auto environment = LocaleEnvironment(locale);
    if (!environment) continue;
    for (const Case& test : cases) {
      SCOPED_TRACE(std::string(test.name) + " under " + locale);
      SimulatedMeter meter(test.meter);
      BackgroundOptions options;
      options.inputPipe = true;
      options.environment = *environment;
      BackgroundRun run(BuiltProgram("phm210-lab"),
                        {"--port", meter.DevicePath(), "titrate", "--stable",
                         "0.01/0.3s", "--timeout", test.timeout},
                        options);
      run.Feed("1");
      run.CloseInput();
      EXPECT_EQ(run.Wait(), test.status) << run.Errors();
      EXPECT_NE(run.Errors().find("phm210-lab: " + test.message),
                std::string::npos)
          << run.Errors();
      EXPECT_EQ(run.Output(),
                "points: 0\n"
                "equivalence point: none found (fewer than 4 points)\n");
    }
  }
}

// At a terminal, "c" and Enter give up a point's wait at once; another line
// typed meanwhile is named and passed by, not taken for the next entry.
TEST_F(Rehearsal, AtATerminalCGivesUpThePointsWait) {
  SimulatedMeter meter({"--noise", "ph:0.2", "--seed", "3"});
  BackgroundOptions options;
  options.inputTerminal = true;
  BackgroundRun run(
      BuiltProgram("phm210-lab"),
      {"--port", meter.DevicePath(), "titrate", "--timeout", "5m"}, options);
  run.Feed("5");
  std::this_thread::sleep_for(500ms);  // waiting for a stable pH
  const auto awaitMessage = [&run](const std::string& text) {
    ASSERT_TRUE(run.AwaitErrors(text)) << run.Errors();
  };
  run.Feed("7");
  awaitMessage(
      "phm210-lab: '7' passed by: waiting for stability (c and Enter gives "
      "up the wait)\n");
  run.Feed("c");
  awaitMessage(
      "phm210-lab: 5 mL: cancelled before the pH was stable; no point "
      "recorded\n");
  run.Feed("q");
  EXPECT_EQ(run.Wait(), 3) << run.Errors();
  EXPECT_EQ(run.Output(),
            "points: 0\n"
            "equivalence point: none found (fewer than 4 points)\n");
}

// A volume that missed its point and was taken again is whole.
TEST_F(Rehearsal, AVolumeTakenAgainMakesUpForItsMissedPoint) {
  SimulatedMeter meter({"--control", Path("control"), "--acid", "0.1:25"});
  BackgroundOptions options;
  options.inputPipe = true;
  BackgroundRun run(BuiltProgram("phm210-lab"),
                    {"--port", meter.DevicePath(), "titrate", "--stable",
                     kQuickStable, "--timeout", "20s"},
                    options);
  Step(meter, run, "silent 1", "2", "2 mL: ", 1);
  Step(meter, run, "silent 0", "2", "point 1:", 1);
  run.CloseInput();
  EXPECT_EQ(run.Wait(), 0) << run.Errors();
}

// A bad line is quoted short, and with its control bytes escaped: what a
// person or a script typed cannot retitle or clear the terminal.
TEST_F(Rehearsal, BadLinesAreQuotedShortAndHarmless) {
  SimulatedMeter meter({"--ph", "7"});
  BackgroundOptions options;
  options.inputPipe = true;
  BackgroundRun run(
      BuiltProgram("phm210-lab"),
      {"--port", meter.DevicePath(), "titrate", "--stable", kQuickStable},
      options);
  const std::string sixty(60, 'x');
  const struct {
    std::string line, message;
  } cases[] = {
      {"\x1b]0;TITLE\x07", "line 1: '\\x1B]0;TITLE\\x07' is no volume"},
      {"\x1b[2J\x1b[H", "line 2: '\\x1B[2J\\x1B[H' is no volume"},
      {"10\xc2\x9b"
       "31m",
       "line 3: '10\\xC2\\x9B31m' is no volume"},
      {"dix millilitres \xc3\xa0 peu pr\xc3\xa8s",
       "line 4: 'dix millilitres \xc3\xa0 peu pr\xc3\xa8s' is no volume"},
      {sixty, "line 5: '" + sixty + "' is no volume"},
      {sixty + "y", "line 6: '" + sixty + "'... is no volume"},
      {std::string(10 << 20, 'z'),
       "line 7: '" + std::string(60, 'z') +
           "'... is longer than 4096 bytes; skipped"},
  };
  std::size_t line = 0;
  for (const auto& c : cases) {
    Step(meter, run, "", c.line, "line " + std::to_string(++line) + ":", 1);
    EXPECT_NE(run.Errors().find(c.message), std::string::npos)
        << c.message << "\n"
        << run.Errors();
  }
  run.CloseInput();
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(run.Errors().find('\x1b'), std::string::npos);
  EXPECT_EQ(run.Errors().find('\x07'), std::string::npos);
  EXPECT_LT(run.Errors().size(), 4096u);
}

// Memory stays bounded whatever the input: a line of 64 MiB is passed by
// without being held.
TEST_F(Rehearsal, HugeLineIsSkippedWithinBoundedMemory) {
  SimulatedMeter meter({"--ph", "7"});
  BackgroundOptions options;
  options.inputPipe = true;
  BackgroundRun run(
      BuiltProgram("phm210-lab"),
      {"--port", meter.DevicePath(), "titrate", "--stable", kQuickStable},
      options);
  run.Feed(std::string(64 << 20, '1'));
  Step(meter, run, "", "5", "point 1:", 1);
  run.CloseInput();
  EXPECT_EQ(run.Wait(), 0) << run.Errors().substr(0, 2000);
  EXPECT_EQ(Count(run.Errors(), "line 1: '" + std::string(60, '1') +
                                    "'... is longer than 4096 bytes; skipped"),
            1u);
#if !defined(__SANITIZE_ADDRESS__)
  // The address sanitizer's shadow and quarantine take memory of their own.
  EXPECT_LT(run.MaxResidentKilobytes(), 32 * 1024);
#endif
}

// Waits for the run to end after a stop signal; ends its input after a
// generous while, so that a run deaf to the signal still ends, late.
int WaitAfterStop(BackgroundRun& run, int signal,
                  std::chrono::steady_clock::duration& took) {
  const auto start = std::chrono::steady_clock::now();
  std::atomic<bool> ended{false};
  std::thread giveUp([&] {
    for (int i = 0; i < 100 && !ended; ++i) std::this_thread::sleep_for(50ms);
    if (!ended) run.CloseInput();
  });
  run.Signal(signal);
  const int status = run.Wait();
  took = std::chrono::steady_clock::now() - start;
  ended = true;
  giveUp.join();
  return status;
}

struct StopCase {
  int signal;
  std::string locale;
};

// Shown in the case's description: "SIGHUP under fr_FR.UTF-8".
void PrintTo(const StopCase& stop, std::ostream* out) {
  *out << "SIG" << sigabbrev_np(stop.signal) << " under " << stop.locale;
}

std::vector<StopCase> StopCases() {
  std::vector<StopCase> cases;
  for (const std::string& locale : LabTestLocales()) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      cases.push_back({signal, locale});
    }
  }
  return cases;
}

std::string StopCaseName(const ::testing::TestParamInfo<StopCase>& info) {
  return std::string(sigabbrev_np(info.param.signal)) + "_" +
         LocaleTestName(info.param.locale);
}

class StopAtThePrompt : public Rehearsal,
                        public ::testing::WithParamInterface<StopCase> {};

INSTANTIATE_TEST_SUITE_P(Signals, StopAtThePrompt,
                         ::testing::ValuesIn(StopCases()), StopCaseName);

// A stop while the titration waits for a line ends it at once, as the end of
// the input does: the points on disk, the summary printed.
TEST_P(StopAtThePrompt, TitrationEndsWithItsPointsAndSummary) {
  const auto environment = LocaleEnvironment(GetParam().locale);
  if (!environment) GTEST_SKIP() << GetParam().locale << " is not available";
  SimulatedMeter meter({"--control", Path("control"), "--acid", "0.1:25"});
  BackgroundOptions options;
  options.inputPipe = true;
  options.environment = *environment;
  BackgroundRun run(BuiltProgram("phm210-lab"),
                    {"--port", meter.DevicePath(), "titrate", "--stable",
                     kQuickStable, "--output", Path("points.csv")},
                    options);
  Step(meter, run, "volume 1", "1", "point 1:", 1);
  Step(meter, run, "volume 3", "+2", "point 2:", 1);
  std::this_thread::sleep_for(200ms);  // at the prompt again
  std::chrono::steady_clock::duration took{};
  EXPECT_EQ(WaitAfterStop(run, GetParam().signal, took), 0) << run.Errors();
  EXPECT_LT(took, 3s);
  EXPECT_EQ(run.Output(),
            "points: 2\n"
            "equivalence point: none found (fewer than 4 points)\n");
  const std::string csv = FileBytes(Path("points.csv"));
  EXPECT_EQ(PointRows(csv), (std::vector<std::string>{"1", "3"}));
  // The pH at 1 mL, 1.03, written with a point whatever the locale.
  EXPECT_NE(csv.find("\n1,1.03,"), std::string::npos) << csv;
  // The messages write each number with the locale's point.
  const std::string errors = run.Errors();
  const std::size_t at = errors.find("point 1: ");
  ASSERT_NE(at, std::string::npos) << errors;
  const std::string message = errors.substr(at, errors.find('\n', at) - at);
  const std::string point = GetParam().locale == "C.UTF-8" ? "." : ",";
  const std::string expected =
      "point 1: 1 mL, pH 1" + point + "03 (waited 0" + point;
  EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
}

TEST(ElectrodeUsage, FewerThanTwoBuffersIsStatusTwo) {
  RunOptions options;
  options.arguments = {"--port", "/nonexistent/phm210-lab-test-port",
                       "electrode", "--buffers", "7.00"};
  const RunResult run = RunProgram(BuiltProgram("phm210-lab"), options);
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.stderrOutput,
            "phm210-lab: electrode: a slope needs at least two buffers, e.g. "
            "--buffers 4.01,7.00,10.01\n");
}

}  // namespace

namespace {

RunResult Plot(const std::vector<std::string>& arguments,
               const std::string& path = "") {
  RunOptions options;
  options.arguments = {"plot"};
  options.arguments.insert(options.arguments.end(), arguments.begin(),
                           arguments.end());
  options.environment = {{"LC_ALL", "C"}};
  if (!path.empty()) options.environment.emplace_back("PATH", path);
  return RunProgram(BuiltProgram("phm210-lab"), options);
}

class Plots : public Rehearsal {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(Path(name)) << text;
    return Path(name);
  }
};

const char* const kTitrationCsv =
    "volume_ml,ph,mv,temp_c,time,waited_s\n"
    "0,1,,25,t,0.4\n10,1.37,,25,t,0.4\n20,1.95,,25,t,0.4\n"
    "24,2.69,,25,t,0.4\n25,7,,25,t,0.4\n26,11.29,,25,t,0.4\n"
    "30,11.96,,25,t,0.4\n35,12.22,,25,t,0.4\n";

TEST_F(Plots, TitrationCurveWithItsEquivalencePointMarked) {
  if (!ProgramOnPath("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
  const std::string csv = Write("titration.csv", kTitrationCsv);
  const RunResult run = Plot({csv});
  ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  const std::string svg = FileBytes(Path("titration.svg"));
  for (const char* text :
       {"<svg", "Titration curve", "Volume of titrant added (mL)",
        "|dpH/dV| (pH/mL)", "equivalence point", "24.98 mL, pH"}) {
    EXPECT_NE(svg.find(text), std::string::npos) << text;
  }
}

TEST_F(Plots, LogChannelsOverTimeWithTemperatureOnTheSecondAxis) {
  if (!ProgramOnPath("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
  const std::string csv = Write(
      "log.csv",
      "# phm210-lab log\nseq,time,elapsed_s,ph,mv,temp_c,status,latency_ms\n"
      "1,t,0,7.01,-3,25,ok,12\n2,t,1,7.02,,25,no-reply,\n"
      "3,t,2,7.03,-5,26,ok,11\n");
  const RunResult run = Plot({csv, "--output", Path("log.pdf")});
  ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  EXPECT_EQ(FileBytes(Path("log.pdf")).substr(0, 5), "%PDF-");
  ASSERT_EQ(Plot({csv, "--output", Path("log.svg")}).exitStatus, 0);
  const std::string svg = FileBytes(Path("log.svg"));
  for (const char* text :
       {"Elapsed time (s)", "Potential (mV)", "Temperature", ">pH<"}) {
    EXPECT_NE(svg.find(text), std::string::npos) << text;
  }
}

TEST_F(Plots, WithoutGnuplotSaysHowToInstallIt) {
  const std::string csv = Write("titration.csv", kTitrationCsv);
  const RunResult run = Plot({csv}, directory_.Path());
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.stderrOutput,
            "phm210-lab: plot: gnuplot is not installed; install it with "
            "'apt-get install gnuplot-nox' (Debian, Ubuntu)\n");
}

TEST_F(Plots, UnknownPictureOrMissingRecord) {
  const std::string csv = Write("titration.csv", kTitrationCsv);
  const RunResult wrongExtension = Plot({csv, "--output", Path("curve.jpg")});
  EXPECT_EQ(wrongExtension.exitStatus, 2);
  EXPECT_NE(wrongExtension.stderrOutput.find("'" + Path("curve.jpg") +
                                             "' has no picture's extension"),
            std::string::npos);
  const RunResult missing = Plot({Path("none.csv")});
  EXPECT_EQ(missing.exitStatus, 2);
  EXPECT_EQ(missing.stderrOutput, "phm210-lab: plot: " + Path("none.csv") +
                                      " is no record of phm210-lab: there is "
                                      "no such file\n");
}

}  // namespace
