// The student's figures from titration curves made by a model written apart
// from the companion's chemistry, with the meter's noise (seeded) and its
// resolution of 0.01 pH.

#include "lab/analysis/titration_evaluation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "independent_titration.h"

namespace {

struct Rehearsal {
  std::vector<double> pKas;  // empty: a strong acid
  double acidMolar = 0.1;
  double sampleMl = 25;
  double baseMolar = 0.1;
  double noisePh = 0.01;
};

std::vector<double> Volumes(double from, double to, double step) {
  std::vector<double> volumes;
  for (int i = 0; from + i * step <= to + 1e-9; ++i) {
    volumes.push_back(from + i * step);
  }
  return volumes;
}

// Every 1 mL, and every 0.2 mL around the end point.
std::vector<double> AcceptanceVolumes(double lastMl) {
  std::vector<double> volumes = Volumes(0, 21, 1);
  for (const double v : Volumes(22, 28, 0.2)) volumes.push_back(v);
  for (const double v : Volumes(29, lastMl, 1)) volumes.push_back(v);
  return volumes;
}

std::vector<TitrationPoint> Titrate(const Rehearsal& rehearsal,
                                    const std::vector<double>& volumes,
                                    unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, 1);
  const IndependentSample acid{false, rehearsal.pKas, rehearsal.acidMolar,
                               rehearsal.sampleMl, rehearsal.baseMolar};
  std::vector<TitrationPoint> points;
  for (const double volume : volumes) {
    const double ph =
        IndependentPh(acid, volume) + rehearsal.noisePh * noise(random);
    points.push_back({volume, std::round(ph * 100) / 100});
  }
  return points;
}

const TitrationConditions kGiven{0.1, 25, 0.5};

// 0.1 mol/L of titrant to 25.2 mL of a 0.0992 mol/L acid: an end point at
// 25 mL, with figures no swapped formula reproduces.
TEST(TitrationEvaluation, AceticAcidInNineteenOfTwentySeeds) {
  const Rehearsal acetic{{4.76}, 0.0992, 25.2, 0.1};
  const TitrationConditions given{0.1, 25.2, 0.5};
  const double endMl = 0.0992 * 25.2 / 0.1;
  int equivalenceWithin = 0, pKaWithin = 0, concentrationWithin = 0,
      fitWithin = 0;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    const TitrationEvaluation result =
        EvaluateTitration(Titrate(acetic, AcceptanceVolumes(40), seed), given);
    ASSERT_EQ(result.equivalences.size(), 1u) << "seed " << seed;
    const FoundEquivalence& found = result.equivalences.front();
    equivalenceWithin += std::fabs(found.volumeMl - endMl) <= 0.03;
    // The stated uncertainty is a standard one: the error lies within three
    // of it.
    EXPECT_LE(std::fabs(found.volumeMl - endMl),
              3 * found.uncertaintyMl + 0.005)
        << "seed " << seed;
    ASSERT_TRUE(result.pKa.value) << result.pKa.reason.text;
    pKaWithin += std::fabs(result.pKa.value->value - 4.76) <= 0.02;
    ASSERT_TRUE(result.concentration.value);
    concentrationWithin +=
        std::fabs(result.concentration.value->molar.value - 0.0992) <= 0.0002;
    ASSERT_TRUE(result.fit.value) << result.fit.reason.text;
    ASSERT_EQ(result.fit.value->pKas.size(), 1u) << "seed " << seed;
    fitWithin += std::fabs(result.fit.value->pKas.front().value - 4.76) <= 0.01;
    ASSERT_TRUE(result.gran.value) << result.gran.reason.text;
    const Estimate gran = result.gran.value->volumeMl;
    EXPECT_NEAR(gran.value, endMl, 0.25) << "seed " << seed;
    EXPECT_LE(std::fabs(gran.value - endMl), 3 * gran.uncertainty)
        << "seed " << seed;
  }
  EXPECT_GE(equivalenceWithin, 19);
  EXPECT_GE(pKaWithin, 19);
  EXPECT_GE(concentrationWithin, 19);
  EXPECT_GE(fitWithin, 19);
}

// An end point between two points of the grid is placed between them, and
// its stated uncertainty covers the error.
TEST(TitrationEvaluation, EndPointBetweenPointsIsPlacedBetweenThem) {
  for (const double sampleMl : {25.07, 25.1, 24.93}) {
    Rehearsal acetic{{4.76}};
    acetic.sampleMl = sampleMl;
    for (unsigned seed = 1; seed <= 5; ++seed) {
      const TitrationEvaluation result = EvaluateTitration(
          Titrate(acetic, AcceptanceVolumes(40), seed), {0.1, sampleMl, 0.5});
      ASSERT_EQ(result.equivalences.size(), 1u);
      const FoundEquivalence& found = result.equivalences.front();
      EXPECT_NEAR(found.volumeMl, sampleMl, 0.05) << sampleMl << " " << seed;
      EXPECT_LE(std::fabs(found.volumeMl - sampleMl),
                3 * found.uncertaintyMl + 0.005)
          << sampleMl << " " << seed << " u " << found.uncertaintyMl;
      // No more than a spread over the 0.2 mL interval.
      EXPECT_LE(found.uncertaintyMl, 0.2 / std::sqrt(12.0) + 0.01);
    }
  }
}

// A few points typed by hand, the jump between two close ones amid wide
// steps: the end point lies in the steepest interval, not where a parabola
// through slopes of such unequal intervals would put it, and its
// uncertainty is that interval's spread.
TEST(TitrationEvaluation, EndPointAmongUnevenStepsStaysInTheSteepest) {
  const std::vector<TitrationPoint> points = {
      {0, 1.5},      {10.5, 1.87},  {20.5, 2.45}, {24.5, 3.19},
      {24.98, 9.17}, {25.5, 11.29}, {30.5, 11.96}};
  const std::vector<FoundEquivalence> found = FindEquivalences(points, 0.5, 0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_GE(found[0].volumeMl, 24.5);
  EXPECT_LE(found[0].volumeMl, 24.98);
  EXPECT_NEAR(found[0].uncertaintyMl, 0.48 / std::sqrt(12.0), 0.01);
}

TEST(TitrationEvaluation, PhosphoricAcidShowsExactlyItsTwoVisiblePoints) {
  const Rehearsal phosphoric{{2.15, 7.20, 12.35}};
  for (unsigned seed = 1; seed <= 20; ++seed) {
    const TitrationEvaluation result =
        EvaluateTitration(Titrate(phosphoric, Volumes(0, 75, 1), seed), kGiven);
    ASSERT_EQ(result.equivalences.size(), 2u) << "seed " << seed;
    EXPECT_NEAR(result.equivalences[0].volumeMl, 25, 0.1) << "seed " << seed;
    EXPECT_NEAR(result.equivalences[1].volumeMl, 50, 0.1) << "seed " << seed;
  }
  // The fit finds the protons the curve shows, with the first two pKa.
  const TitrationEvaluation result =
      EvaluateTitration(Titrate(phosphoric, Volumes(0, 75, 1), 1), kGiven);
  ASSERT_TRUE(result.fit.value) << result.fit.reason.text;
  ASSERT_GE(result.fit.value->pKas.size(), 2u);
  EXPECT_NEAR(result.fit.value->pKas[0].value, 2.15, 0.1);
  EXPECT_NEAR(result.fit.value->pKas[1].value, 7.20, 0.05);
  EXPECT_NEAR(result.fit.value->concentrationMolar.value, 0.1, 0.002);
}

TEST(TitrationEvaluation, StrongAcidHasNoPKaAndSaysWhy) {
  const Rehearsal hydrochloric{{}};
  const TitrationEvaluation result = EvaluateTitration(
      Titrate(hydrochloric, AcceptanceVolumes(40), 3), kGiven);
  ASSERT_EQ(result.equivalences.size(), 1u);
  EXPECT_NEAR(result.equivalences.front().volumeMl, 25, 0.1);
  EXPECT_FALSE(result.pKa.value);
  EXPECT_NE(result.pKa.reason.text.find("no buffer region"), std::string::npos);
  ASSERT_TRUE(result.fit.value) << result.fit.reason.text;
  EXPECT_TRUE(result.fit.value->strong);
  EXPECT_NEAR(result.fit.value->concentrationMolar.value, 0.1, 0.001);
  ASSERT_TRUE(result.gran.value);
  EXPECT_NEAR(result.gran.value->volumeMl.value, 25, 0.2);
}

TEST(TitrationEvaluation, NoiseAloneIsNoEquivalencePoint) {
  std::mt19937 random(11);
  std::normal_distribution<double> noise(0, 0.01);
  for (const double step : {1.0, 0.2}) {
    std::vector<TitrationPoint> flat;
    for (const double v : Volumes(0, 30, step)) {
      flat.push_back({v, 7 + 0.02 * v + noise(random)});
    }
    const TitrationEvaluation result = EvaluateTitration(flat, {});
    EXPECT_TRUE(result.equivalences.empty()) << "step " << step;
    EXPECT_NEAR(result.noisePh, 0.01, 0.005) << "step " << step;
    EXPECT_FALSE(result.pKa.value);
    EXPECT_FALSE(result.fit.value);
    EXPECT_NE(result.fit.reason.text.find("--titrant"), std::string::npos);
  }
}

TEST(TitrationEvaluation, TooFewPointsSayWhy) {
  const TitrationEvaluation result =
      EvaluateTitration({{0, 3}, {1, 4}, {2, 9}}, kGiven);
  EXPECT_TRUE(result.equivalences.empty());
  EXPECT_EQ(result.pKa.reason.text, "fewer than 4 points");
  EXPECT_FALSE(result.fit.value);
}

}  // namespace
