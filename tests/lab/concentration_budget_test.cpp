// The concentration's uncertainty budget against figures worked by hand as
// the GUM does them, its Monte Carlo check, and the parallel-tangents end
// point against curves from a model written apart from the companion's.

#include "lab/analysis/concentration_budget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "independent_titration.h"
#include "lab/analysis/monte_carlo.h"
#include "lab/analysis/parallel_tangents.h"
#include "lab/analysis/titration_evaluation.h"
#include "lab/common/uncertain_text.h"

namespace {

struct BudgetCase {
  const char* name;
  double titrantMolar, sampleMl;
  std::size_t protons;
  double endMl, endUncertaintyMl;
  UncertaintySources sources;
  // Worked by hand: c, and each share |dc/dx| u(x), mol/L.
  double valueMolar;
  double endPoint, burette, titrant, sample;
  std::size_t largest;
};

// c = T V / (p S); the shares are c u(x) / x.
const BudgetCase kBudgetCases[] = {
    // 0.1 * 25 / 25 = 0.1; end point 0.1 * 0.02 / 25 = 8e-5; burette
    // 0.05 / sqrt(3) = 0.028868 mL -> 1.15470e-4; titrant 0.2 % -> 2e-4;
    // pipette 25 mL +/- 0.03 -> 0.017321 mL -> 6.9282e-5.
    {"defaults",
     0.1,
     25,
     1,
     25,
     0.02,
     {},
     0.1,
     8e-5,
     1.1547005e-4,
     2e-4,
     6.9282032e-5,
     2},
    // Stated sources: burette +/- 0.03 -> 0.017321 mL; titrant 0.0001;
    // sample +/- 0.05 -> 0.028868 mL. c = 0.1 * 12.5 / (2 * 10) = 0.0625.
    {"stated, two protons",
     0.1,
     10,
     2,
     12.5,
     0.1,
     {0.03, 0.0001, 0.05},
     0.0625,
     5e-4,
     8.660254e-5,
     6.25e-5,
     1.8042196e-4,
     0},
    // 25.2 mL: no pipette, the burette's +/- 0.05 -> 0.028868 mL;
    // c = 0.1 * 25 / 25.2 = 0.0992063.
    {"no pipette",
     0.1,
     25.2,
     1,
     25,
     0.01,
     {},
     0.099206349,
     3.9682540e-5,
     1.1455362e-4,
     1.9841270e-4,
     1.1364446e-4,
     2},
};

TEST(ConcentrationBudget, MatchesFiguresWorkedByHand) {
  for (const BudgetCase& c : kBudgetCases) {
    const ConcentrationBudget budget =
        BudgetOfConcentration(c.titrantMolar, c.sampleMl, c.protons, c.endMl,
                              c.endUncertaintyMl, c.sources);
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(budget.valueMolar, c.valueMolar, 1e-8);
    ASSERT_EQ(budget.contributions.size(), 4u);
    const double shares[] = {c.endPoint, c.burette, c.titrant, c.sample};
    double sumSquares = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(budget.contributions[i].contributionMolar, shares[i],
                  shares[i] * 1e-6)
          << budget.contributions[i].source;
      sumSquares += shares[i] * shares[i];
    }
    EXPECT_NEAR(budget.combinedMolar, std::sqrt(sumSquares), 1e-10);
    EXPECT_EQ(budget.coverageFactor, 2);
    EXPECT_NEAR(budget.expandedMolar, 2 * std::sqrt(sumSquares), 1e-10);
    EXPECT_EQ(budget.largest, c.largest);
  }
}

TEST(ConcentrationBudget, SaysHowEachSourceWasTaken) {
  const ConcentrationBudget defaults =
      BudgetOfConcentration(0.1, 25, 1, 25, 0.02, {});
  EXPECT_EQ(defaults.contributions[1].how,
            "default: a class A 50 mL burette, +/- 0.05 mL, rectangular: "
            "0.05 / sqrt(3)");
  EXPECT_EQ(defaults.contributions[2].how,
            "default: 0.2 % of 0.1 mol/L, standard");
  EXPECT_EQ(defaults.contributions[3].how,
            "default: a class A 25 mL pipette (ISO 648), +/- 0.03 mL, "
            "rectangular: 0.03 / sqrt(3)");
  const ConcentrationBudget odd =
      BudgetOfConcentration(0.1, 120, 1, 25, 0.02, {});
  EXPECT_EQ(odd.contributions[3].how,
            "default: no class A pipette delivers 120 mL, so taken as "
            "measured with the burette in 3 fillings, +/- 0.05 mL each, "
            "rectangular: 0.05 / sqrt(3) * sqrt(3)");
  EXPECT_NEAR(odd.contributions[3].standardUncertainty, 0.05, 1e-12);
}

TEST(ConcentrationBudget, PipettesOfIso648) {
  EXPECT_EQ(PipetteToleranceMl(25), 0.03);
  EXPECT_EQ(PipetteToleranceMl(10), 0.02);
  EXPECT_EQ(PipetteToleranceMl(50), 0.05);
  EXPECT_FALSE(PipetteToleranceMl(25.2));
  EXPECT_FALSE(PipetteToleranceMl(0));
}

TEST(ConcentrationBudget, ComparisonAgreesUpToTwoStandardUncertainties) {
  // u(c) = 2.5e-4 exactly: shares 1.5e-4, 2e-4 (0.2 % of 0.1) and none
  // from the glassware beyond a tiny burette and pipette.
  ConcentrationBudget budget;
  budget.valueMolar = 0.1;
  budget.combinedMolar = 2.5e-4;
  const struct {
    double expected, deviation;
    bool agrees;
  } cases[] = {{0.1, 0, true},
               {0.1005, 2, true},
               {0.09949, 2.04, false},
               {0.0995, 2, true},
               {0.102, 8, false}};
  for (const auto& c : cases) {
    const Comparison comparison = CompareWithExpected(budget, c.expected);
    EXPECT_NEAR(comparison.normalisedDeviation, c.deviation, 1e-9)
        << c.expected;
    EXPECT_EQ(comparison.agrees, c.agrees) << c.expected;
    EXPECT_EQ(comparison.expectedMolar, c.expected);
  }
}

TitrationConditions Given(double titrantMolar, double sampleMl) {
  TitrationConditions conditions;
  conditions.titrantMolar = titrantMolar;
  conditions.sampleMl = sampleMl;
  return conditions;
}

// A budget's share just below a power of ten (0.1 * 0.0001 / 0.10001)
// keeps two digits when they round up to it.
TEST(UncertainText, TwoDigitsWhereTheyRoundUpToAPowerOfTen) {
  EXPECT_EQ(WithUncertainty(0.09999, 0.0000999), "0.09999 +/- 0.00010");
  EXPECT_EQ(WithUncertainty(25.004, 0.0996), "25.00 +/- 0.10");
  EXPECT_EQ(WithUncertainty(25.004, 0.0994), "25.004 +/- 0.099");
  // Never fewer than 0 decimals, as before.
  EXPECT_EQ(WithUncertainty(1234, 99.7), "1234 +/- 100");
}

std::vector<TitrationPoint> PointsOf(const std::vector<RecordedRow>& rows) {
  std::vector<TitrationPoint> points;
  for (const RecordedRow& row : rows) points.push_back({row.volumeMl, row.ph});
  return points;
}

struct TangentCase {
  const char* name;
  IndependentSample sample;
  double lastMl;
  double noisePh;
};

// What a class titrates, at the spacing students use (1 mL, 0.2 mL within
// 2 mL of each end point), clean and with the meter's noise.
const TangentCase kTangentCases[] = {
    {"strong acid", {false, {}, 0.1, 25, 0.1}, 40, 0},
    {"acetic acid", {false, {4.76}, 0.1, 25, 0.1}, 40, 0},
    {"ammonia", {true, {9.25}, 0.1, 25, 0.1}, 40, 0},
    {"strong base", {true, {}, 0.1, 20, 0.1}, 35, 0},
    {"diprotic acid", {false, {2.9, 7.5}, 0.05, 25, 0.1}, 30, 0},
    {"acetic acid, noisy", {false, {4.76}, 0.0992, 25.2, 0.1}, 40, 0.02},
    {"ammonia, noisy", {true, {9.25}, 0.1, 25, 0.1}, 40, 0.02},
    {"diprotic acid, noisy", {false, {2.9, 7.5}, 0.05, 25, 0.1}, 30, 0.02},
    {"phosphoric acid, noisy",
     {false, {2.15, 7.2, 12.35}, 0.05, 25, 0.1},
     30,
     0.02},
    {"strong base, noisy", {true, {}, 0.1, 20, 0.1}, 35, 0.02},
};

TEST(ParallelTangents, AgreeWithTheDerivativeOnWhatAClassTitrates) {
  for (const TangentCase& c : kTangentCases) {
    for (const unsigned seed : {7u, 11u, 23u}) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      const std::vector<TitrationPoint> points = PointsOf(NoisyRecord(
          c.sample, StudentVolumes(c.sample, c.lastMl), c.noisePh, seed));
      const TitrationEvaluation evaluation = EvaluateTitration(
          points, Given(c.sample.titrantMolar, c.sample.sampleMl));
      ASSERT_FALSE(evaluation.equivalences.empty());
      ASSERT_TRUE(evaluation.tangents.value) << evaluation.tangents.reason.text;
      const ParallelTangents& tangents = *evaluation.tangents.value;
      const double endMl =
          c.sample.molar * c.sample.sampleMl / c.sample.titrantMolar;
      // Within the 0.2 mL between the jump's points, of the derivative and
      // of the model's end point.
      EXPECT_NEAR(tangents.volumeMl, evaluation.equivalences.front().volumeMl,
                  0.1);
      EXPECT_NEAR(tangents.volumeMl, endMl, 0.1);
      // The lines, turned back for a base: the middle one at the crossing's
      // pH, and the jump crossed half-way between the tangents.
      EXPECT_NEAR(
          tangents.ph,
          tangents.interceptMiddle + tangents.slopePhPerMl * tangents.volumeMl,
          1e-9);
      EXPECT_NEAR(tangents.interceptMiddle,
                  (tangents.interceptBefore + tangents.interceptAfter) / 2,
                  1e-9);
      EXPECT_LT(tangents.beforeToMl, tangents.volumeMl);
      EXPECT_GT(tangents.afterFromMl, tangents.volumeMl);
      EXPECT_EQ(c.sample.base, tangents.slopePhPerMl < 0);
    }
  }
}

TEST(ParallelTangents, WithoutPointsAfterTheJumpAReasonInstead) {
  const IndependentSample acetic{false, {4.76}, 0.1, 25, 0.1};
  std::vector<double> volumes = StudentVolumes(acetic, 40);
  std::erase_if(volumes, [](double v) { return v > 25.3; });
  const Reasoned<ParallelTangents> tangents =
      ParallelTangentsAt(PointsOf(NoisyRecord(acetic, volumes, 0, 1)), 25);
  EXPECT_FALSE(tangents.value);
  EXPECT_EQ(tangents.reason.text,
            "too few points on the bend after the jump (2 are needed "
            "between 25.20 and 28.75 mL)");
}

// The Monte Carlo spread matches the budget's combined uncertainty within
// its own spread, on records with the meter's noise.
TEST(MonteCarlo, SpreadMatchesTheBudget) {
  const struct {
    const char* name;
    IndependentSample sample;
  } cases[] = {{"acetic acid", {false, {4.76}, 0.1, 25, 0.1}},
               {"ammonia", {true, {9.25}, 0.1, 20, 0.1}},
               {"strong acid", {false, {}, 0.1, 25, 0.1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TitrationPoint> points =
        PointsOf(NoisyRecord(c.sample, StudentVolumes(c.sample, 40), 0.02, 3));
    const TitrationConditions conditions =
        Given(c.sample.titrantMolar, c.sample.sampleMl);
    const TitrationEvaluation evaluation =
        EvaluateTitration(points, conditions);
    ASSERT_TRUE(evaluation.concentration.value);
    const ConcentrationBudget& budget = evaluation.concentration.value->budget;
    const std::size_t draws = 2000;
    const MonteCarloResult result =
        MonteCarloConcentration(points, conditions, draws);
    EXPECT_EQ(result.draws, draws);
    EXPECT_EQ(result.failed, 0u);
    EXPECT_EQ(result.concentrations.size(), draws);
    // A standard deviation from n draws is uncertain by 1 / sqrt(2 (n - 1))
    // of itself, 1.6 % here: the two agree within three of that, and 2 %
    // for the budget's linear approximation (measured: 1.3 to 2.3 % apart
    // on these records).
    const double spread = result.standardDeviationMolar /
                          std::sqrt(2.0 * static_cast<double>(draws - 1));
    EXPECT_NEAR(result.standardDeviationMolar, budget.combinedMolar,
                3 * spread + 0.02 * budget.combinedMolar);
    EXPECT_NEAR(result.meanMolar, budget.valueMolar, budget.combinedMolar / 4);
    EXPECT_LT(result.lowMolar, budget.valueMolar);
    EXPECT_GT(result.highMolar, budget.valueMolar);
    EXPECT_NEAR(result.highMolar - result.lowMolar,
                2 * 1.96 * result.standardDeviationMolar,
                0.3 * result.standardDeviationMolar);
  }
}

TEST(MonteCarlo, SameSeedSameDraws) {
  const IndependentSample acetic{false, {4.76}, 0.1, 25, 0.1};
  const std::vector<TitrationPoint> points =
      PointsOf(NoisyRecord(acetic, StudentVolumes(acetic, 40), 0.02, 3));
  const MonteCarloResult a =
      MonteCarloConcentration(points, Given(0.1, 25), 100);
  const MonteCarloResult b =
      MonteCarloConcentration(points, Given(0.1, 25), 100);
  EXPECT_EQ(a.concentrations, b.concentrations);
}

TEST(MonteCarlo, RefusesDrawsOutOfRangeAndFailsWithoutConcentration) {
  const IndependentSample acetic{false, {4.76}, 0.1, 25, 0.1};
  const std::vector<TitrationPoint> points =
      PointsOf(NoisyRecord(acetic, StudentVolumes(acetic, 40), 0.02, 3));
  EXPECT_THROW(MonteCarloConcentration(points, Given(0.1, 25), 99),
               std::invalid_argument);
  EXPECT_THROW(MonteCarloConcentration(points, Given(0.1, 25), 100001),
               std::invalid_argument);
  const MonteCarloResult none = MonteCarloConcentration(points, {}, 100);
  EXPECT_EQ(none.failed, 100u);
  EXPECT_TRUE(none.concentrations.empty());
}

}  // namespace
