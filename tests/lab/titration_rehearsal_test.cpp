// Titrations rehearsed end to end on the simulated meter with the meter's
// noise: the student adds base through the control FIFO and types the
// burette reading; titrate ends with the analysis, in a plain and a French
// locale (a volume typed with a comma there).

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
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

class TitrationRehearsal : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    const auto environment = LocaleEnvironment(GetParam());
    if (!environment) GTEST_SKIP() << GetParam() << " is not available";
    environment_ = *environment;
  }
  bool French() const { return GetParam().rfind("fr", 0) == 0; }
  // Titrates to each volume and returns the JSON summary.
  nlohmann::json Titrate(const std::vector<std::string>& acid,
                         const std::vector<double>& volumes) {
    std::vector<std::string> simulator = {
        "--control", scratch_ / "control", "--noise", "ph:0.01", "--seed", "3"};
    simulator.insert(simulator.end(), acid.begin(), acid.end());
    SimulatedMeter meter(simulator);
    BackgroundOptions options;
    options.inputPipe = true;
    options.environment = environment_;
    BackgroundRun run(BuiltProgram("phm210-lab"),
                      {"--port", meter.DevicePath(), "titrate", "--stable",
                       "0.05/0.3s", "--format", "json", "--titrant", "0.1",
                       "--sample", "25", "--output", scratch_ / "points.csv"},
                      options);
    std::size_t points = 0;
    for (const double volume : volumes) {
      std::ostringstream control;
      control << "volume " << volume;
      meter.Control(control.str());
      // The burette reading as a person there types it.
      std::ostringstream typed;
      typed << volume;
      std::string line = typed.str();
      if (French()) {
        for (char& c : line) c = c == '.' ? ',' : c;
      }
      run.Feed(line);
      ++points;
      EXPECT_TRUE(run.AwaitErrors("point ", points)) << run.Errors();
    }
    run.CloseInput();
    EXPECT_EQ(run.Wait(), 0) << run.Errors();
    return nlohmann::json::parse(run.Output());
  }
  ScratchDirectory scratch_{"lab-titration-rehearsal"};
  EnvironmentSettings environment_;
};

INSTANTIATE_TEST_SUITE_P(Locales, TitrationRehearsal,
                         ::testing::ValuesIn(LabTestLocales()),
                         [](const auto& info) {
                           return LocaleTestName(info.param);
                         });

std::vector<double> Volumes(double from, double to, double step) {
  std::vector<double> volumes;
  for (int i = 0; from + i * step <= to + 1e-9; ++i) {
    volumes.push_back(from + i * step);
  }
  return volumes;
}

// 25 mL of 0.1 mol/L acetic acid with 0.1 mol/L base, every 2 mL and every
// 0.2 mL from 23 to 27 mL, pH noise of 0.01.
TEST_P(TitrationRehearsal, AceticAcidGivesItsEndPointPKaAndConcentration) {
  std::vector<double> volumes = Volumes(0, 22, 2);
  for (const double v : Volumes(23, 27, 0.2)) volumes.push_back(v);
  for (const double v : {28.0, 30.0, 34.0}) volumes.push_back(v);
  const nlohmann::json result = Titrate({"--acid", "0.1:25:4.76"}, volumes);
  EXPECT_NEAR(result["equivalence_ml"].get<double>(), 25, 0.05);
  EXPECT_GT(result["equivalence_uncertainty_ml"].get<double>(), 0);
  ASSERT_TRUE(result["pka"].is_number()) << result.dump();
  EXPECT_NEAR(result["pka"].get<double>(), 4.76, 0.05);
  EXPECT_NEAR(result["concentration_mol_per_l"].get<double>(), 0.1, 0.001);
  ASSERT_TRUE(result["fit"].is_object()) << result.dump();
  EXPECT_EQ(result["fit"]["model"], "weak acid");
  EXPECT_NEAR(result["fit"]["pkas"][0]["value"].get<double>(), 4.76, 0.03);
  EXPECT_TRUE(result["gran_equivalence_ml"].is_number());
}

// Phosphoric acid shows exactly its two visible end points, at V and 2V.
TEST_P(TitrationRehearsal, PhosphoricAcidShowsTwoEndPoints) {
  std::vector<double> volumes = Volumes(0, 22, 2);
  for (const double v : Volumes(23, 27, 0.5)) volumes.push_back(v);
  for (const double v : Volumes(30, 46, 2)) volumes.push_back(v);
  for (const double v : Volumes(47, 53, 0.5)) volumes.push_back(v);
  for (const double v : {56.0, 60.0, 65.0}) volumes.push_back(v);
  const nlohmann::json result =
      Titrate({"--acid", "0.1:25:2.15,7.20,12.35"}, volumes);
  ASSERT_EQ(result["equivalence_points"].size(), 2u) << result.dump();
  EXPECT_NEAR(result["equivalence_points"][0]["volume_ml"].get<double>(), 25,
              0.1);
  EXPECT_NEAR(result["equivalence_points"][1]["volume_ml"].get<double>(), 50,
              0.1);
  // Its first proton is too strong for a buffer region before the first end
  // point: no pKa from the half-equivalence pH, with the reason.
  EXPECT_TRUE(result["pka"].is_null());
  EXPECT_TRUE(result["pka_reason"].is_string());
}

}  // namespace
