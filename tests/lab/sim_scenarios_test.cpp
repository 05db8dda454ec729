// The simulated meter's scenarios over time, seen through phm210-lab: the
// control FIFO, seeded noise, drift per minute and settling.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "scratch_files.h"
#include "simulated_meter.h"

namespace {

using namespace std::chrono_literals;

RunResult LabOn(const SimulatedMeter& meter,
                std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"--port", meter.DevicePath()});
  RunOptions options;
  options.arguments = std::move(arguments);
  options.environment = {{"LC_ALL", "C"}};
  return RunProgram(BuiltProgram("phm210-lab"), options);
}

double ReadValue(const SimulatedMeter& meter, const std::string& channel) {
  const RunResult run = LabOn(meter, {"read", "--channel", channel});
  EXPECT_EQ(run.exitStatus, 0) << run.stderrOutput;
  return run.output.empty() ? -1e9 : std::stod(run.output);
}

// The pH column of a CSV record (the fourth cell of each row).
std::vector<double> PhColumn(const std::string& record) {
  std::vector<double> values;
  std::size_t start = 0;
  while (start < record.size()) {
    const std::size_t end = record.find('\n', start);
    const std::string line = record.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] < '0' || line[0] > '9') continue;
    std::size_t cell = 0;
    for (int i = 0; i < 3; ++i) cell = line.find(',', cell) + 1;
    values.push_back(std::stod(line.substr(cell, line.find(',', cell) - cell)));
  }
  return values;
}

class ControlFifo : public ::testing::Test {
 protected:
  ScratchDirectory directory_{"sim-control"};
  const std::string path_ = directory_ / "control";
};

TEST_F(ControlFifo, ChangesTheSolutionWhileTheMeterRuns) {
  SimulatedMeter meter({"--control", path_, "--ph", "7.00", "--mv", "0"});
  EXPECT_EQ(ReadValue(meter, "ph"), 7.0);
  meter.Control("ph 6.86\nmv -12\nnonsense\ntemp 21\n");
  EXPECT_EQ(ReadValue(meter, "ph"), 6.86);
  EXPECT_EQ(ReadValue(meter, "mv"), -12);
  EXPECT_EQ(ReadValue(meter, "temp"), 21);
}

// Control lines take decimal numbers with '.', nothing that strtod would
// also read (hex, a '+', blanks).
TEST_F(ControlFifo, NumbersAreDecimalWithAPointOnly) {
  SimulatedMeter meter({"--control", path_, "--ph", "7.00"});
  meter.Control("ph 6.86\nph 0x5\nph +5\nph  5\nph 5,5\nph inf\n");
  EXPECT_EQ(ReadValue(meter, "ph"), 6.86);
}

// Answers that come but cannot be read, then readable ones again.
TEST_F(ControlFifo, GarbledAnswersCannotBeRead) {
  SimulatedMeter meter({"--control", path_, "--ph", "6.86"});
  meter.Control("garble 1\n");
  const RunResult garbled = LabOn(meter, {"read", "--channel", "ph"});
  EXPECT_NE(garbled.exitStatus, 0);
  EXPECT_EQ(garbled.stderrOutput, "phm210-lab: no usable reading of ph on " +
                                      meter.DevicePath() + ": unreadable\n");
  meter.Control("garble 0\n");
  EXPECT_EQ(ReadValue(meter, "ph"), 6.86);
}

TEST_F(ControlFifo, SettlesExponentiallyTowardsTheNewValue) {
  SimulatedMeter meter({"--control", path_, "--ph", "7.00", "--settle", "1"});
  meter.Control("ph 4.00\n");
  // About 0.2 s after the change: far from both ends (a read delayed by as
  // much as a second still is).
  std::this_thread::sleep_for(200ms);
  const double early = ReadValue(meter, "ph");
  EXPECT_GT(early, 4.5);
  EXPECT_LT(early, 6.9);
  std::this_thread::sleep_for(5s);
  // Five time constants later: within 0.02 of the new value.
  EXPECT_NEAR(ReadValue(meter, "ph"), 4.0, 0.021);
}

TEST_F(ControlFifo, TitrationPhFollowsTheVolumeOfBase) {
  const struct {
    const char* acid;
    const char* volume;
    double ph;
  } cases[] = {
      // Strong: the excess acid or base over the whole volume decides.
      {"0.1:25", "0", 1.00},
      {"0.1:25", "12.5", 1.48},
      {"0.1:25", "25", 7.00},
      {"0.1:25", "30", 11.96},
      // Weak: pKa at half the equivalence volume, the salt's base above 7.
      {"0.1:25:4.76", "0", 2.88},
      {"0.1:25:4.76", "12.5", 4.76},
      {"0.1:25:4.76", "25", 8.73},
      // Phosphoric acid: the first and second equivalence points, and
      // half-way between them pH = pKa2.
      {"0.1:25:2.15,7.20,12.35", "25", 4.70},
      {"0.1:25:2.15,7.20,12.35", "37.5", 7.20},
      {"0.1:25:2.15,7.20,12.35", "50", 9.66},
  };
  for (const auto& c : cases) {
    SimulatedMeter meter({"--control", path_, "--acid", c.acid});
    meter.Control(std::string("volume ") + c.volume + "\n");
    EXPECT_NEAR(ReadValue(meter, "ph"), c.ph, 0.011)
        << c.acid << " at " << c.volume << " mL";
  }
}

TEST_F(ControlFifo, ElectrodePotentialFollowsPhAndTemperature) {
  SimulatedMeter meter(
      {"--control", path_, "--electrode", "97:8", "--ph", "7", "--temp", "25"});
  EXPECT_EQ(ReadValue(meter, "mv"), 8);
  meter.Control("ph 4.01\n");
  EXPECT_EQ(ReadValue(meter, "mv"), 180);  // 8 + 0.97 * 59.16 * 2.99
  meter.Control("temp 50\n");
  EXPECT_EQ(ReadValue(meter, "mv"), 194);  // the slope grows with T
}

// A calibration buffer reads its table's pH at the simulator's temperature,
// and moves with it; "ph" takes the electrode out of it again.
TEST_F(ControlFifo, BufferReadsItsPhAtTheTemperature) {
  SimulatedMeter meter({"--control", path_, "--temp", "10"});
  const struct {
    const char* command;
    double ph;
  } steps[] = {
      {"buffer 10.01", 10.18}, {"buffer 7.00", 7.06}, {"temp 40", 6.98},
      {"buffer 9.18", 9.07},   {"buffer 4.01", 4.03}, {"temp 25", 4.01},
      {"ph 5.5", 5.50},        {"temp 10", 5.50},
  };
  for (const auto& step : steps) {
    meter.Control(std::string(step.command) + "\n");
    EXPECT_NEAR(ReadValue(meter, "ph"), step.ph, 0.006) << step.command;
  }
}

TEST_F(ControlFifo, PKaListThatIsNoRisingListIsRefused) {
  for (const char* acid :
       {"0.1:25:7.2,2.15", "0.1:25:1,2,3,4", "0.1:25:4.76,"}) {
    RunOptions options;
    options.arguments = {"--acid", acid};
    const RunResult run = RunProgram(BuiltProgram("phm210-sim"), options);
    EXPECT_EQ(run.exitStatus, 2) << acid;
    EXPECT_NE(run.stderrOutput.find("--acid: malformed value"),
              std::string::npos)
        << run.stderrOutput;
  }
}

TEST(SimulatorScenarios, SeededNoiseRepeatsAndVaries) {
  std::vector<std::vector<double>> runs;
  for (int i = 0; i < 2; ++i) {
    SimulatedMeter meter({"--noise", "ph:0.05", "--seed", "42"});
    const RunResult run =
        LabOn(meter, {"log", "--interval", "0", "--count", "8"});
    ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
    runs.push_back(PhColumn(run.output));
  }
  ASSERT_EQ(runs[0].size(), 8u);
  EXPECT_EQ(runs[0], runs[1]) << "the same seed gives the same noise";
  double lowest = runs[0][0];
  double highest = runs[0][0];
  for (const double value : runs[0]) {
    lowest = std::min(lowest, value);
    highest = std::max(highest, value);
    EXPECT_NEAR(value, 7.0, 0.3);
  }
  EXPECT_GT(highest - lowest, 0.015) << "noise of 0.05 shows";
}

TEST(SimulatorScenarios, DriftsPerMinute) {
  // 60 pH a minute: one a second.
  SimulatedMeter meter({"--ph", "2", "--drift-per-min", "ph:60"});
  const RunResult run =
      LabOn(meter, {"log", "--interval", "500ms", "--count", "3"});
  ASSERT_EQ(run.exitStatus, 0) << run.stderrOutput;
  const std::vector<double> values = PhColumn(run.output);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_NEAR(values[1] - values[0], 0.5, 0.1);
  EXPECT_NEAR(values[2] - values[0], 1.0, 0.1);
}

TEST(SimulatorScenarios, OptionNumbersAreDecimalWithAPointOnly) {
  for (const char* value : {"0x10", "+7", " 7", "7,5", "inf", "nan", ""}) {
    RunOptions options;
    options.arguments = {"--ph", value, "--help"};
    options.environment = {{"LC_ALL", "C"}};
    const RunResult run = RunProgram(BuiltProgram("phm210-sim"), options);
    EXPECT_EQ(run.exitStatus, 2) << value;
    EXPECT_EQ(run.stderrOutput,
              std::string("phm210-sim: --ph: malformed value '") + value +
                  "'\nTry 'phm210-sim --help'.\n");
  }
}

TEST(SimulatorScenarios, HelpDescribesEveryScenario) {
  RunOptions options;
  options.arguments = {"--help"};
  const RunResult run = RunProgram(BuiltProgram("phm210-sim"), options);
  EXPECT_EQ(run.exitStatus, 0);
  for (const char* option :
       {"--noise CH:SD", "--drift-per-min CH:RATE", "--settle SECONDS",
        "--control PATH", "--unplug AT:FOR", "\"ph 6.86\"",
        "--acid MOLAR:ML[:PKA1[,PKA2[,PKA3]]]", "--base MOLAR",
        "--electrode PERCENT:OFFSET", "\"volume ML\""}) {
    EXPECT_NE(run.output.find(option), std::string::npos) << option;
  }
}

}  // namespace
