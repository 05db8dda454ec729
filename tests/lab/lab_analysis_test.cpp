// The analysis of titration curves and electrode checks, over tables of
// points.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "lab/electrode/electrode_check.h"
#include "chemistry/nernst.h"
#include "lab/analysis/titration_evaluation.h"

namespace {

// A sigmoid jump of `height` pH centred on `atMl`, as an acid's end point.
double Jump(double volumeMl, double atMl, double height, double widthMl) {
  return height / 2 * std::tanh((volumeMl - atMl) / widthMl);
}

std::vector<TitrationPoint> Curve(const std::vector<double>& volumes,
                                  double (*ph)(double), double noise = 0) {
  std::mt19937 random(7);
  std::normal_distribution<double> gauss(0, noise > 0 ? noise : 1);
  std::vector<TitrationPoint> points;
  for (const double volume : volumes) {
    points.push_back({volume, ph(volume) + (noise > 0 ? gauss(random) : 0)});
  }
  return points;
}

std::vector<double> Steps(double from, double to, double step) {
  std::vector<double> volumes;
  for (double v = from; v <= to + 1e-9; v += step) volumes.push_back(v);
  return volumes;
}

double SingleJump(double v) { return 7 + Jump(v, 25, 8, 0.6) + 0.02 * v; }
double TwoJumps(double v) {
  return 2 + Jump(v, 10, 3, 0.5) + Jump(v, 20, 4, 0.5) + 3.5 + 0.01 * v;
}
double Flat(double) { return 7; }
double GentleRise(double v) { return 4 + 0.1 * v; }

TEST(TitrationAnalysis, FindsEachInflection) {
  std::vector<double> nearEnd = Steps(0, 22, 2);
  for (const double v : Steps(23, 27, 0.5)) nearEnd.push_back(v);
  for (const double v : {28.0, 30.0}) nearEnd.push_back(v);
  // An off-centre grid: the refinement must move the volume off the grid.
  std::vector<double> offGrid = Steps(0.3, 40.3, 1);
  const struct {
    const char* name;
    double (*curve)(double);
    std::vector<TitrationPoint> points;
    std::vector<double> expectedMl;
    double toleranceMl;
  } cases[] = {
      {"2 mL then 0.5 mL", SingleJump, Curve(nearEnd, SingleJump), {25}, 0.05},
      {"noisy", SingleJump, Curve(nearEnd, SingleJump, 0.01), {25}, 0.25},
      {"off the grid", SingleJump, Curve(offGrid, SingleJump), {25}, 0.2},
      {"two inflections",
       TwoJumps,
       Curve(Steps(0, 30, 0.5), TwoJumps),
       {10, 20},
       0.1},
  };
  for (const auto& c : cases) {
    const TitrationEvaluation result = EvaluateTitration(c.points, {});
    ASSERT_EQ(result.equivalences.size(), c.expectedMl.size()) << c.name;
    for (std::size_t i = 0; i < c.expectedMl.size(); ++i) {
      EXPECT_NEAR(result.equivalences[i].volumeMl, c.expectedMl[i],
                  c.toleranceMl)
          << c.name;
    }
    // The half-equivalence pH is read off the curve at half the first one.
    const double half = c.expectedMl.front() / 2;
    ASSERT_TRUE(result.halfEquivalencePh) << c.name;
    EXPECT_NEAR(*result.halfEquivalencePh, c.curve(half), 0.06) << c.name;
  }
}

TEST(TitrationAnalysis, PhAtEquivalenceIsOnTheCurve) {
  const TitrationEvaluation result =
      EvaluateTitration(Curve(Steps(20, 30, 0.5), SingleJump), {});
  ASSERT_EQ(result.equivalences.size(), 1u);
  EXPECT_NEAR(result.equivalences[0].ph, SingleJump(25), 0.1);
}

TEST(TitrationAnalysis, NoneWithoutAnInflectionOrEnoughPoints) {
  const struct {
    const char* name;
    std::vector<TitrationPoint> points;
  } cases[] = {
      {"flat", Curve(Steps(0, 20, 1), Flat)},
      {"flat and noisy", Curve(Steps(0, 20, 1), Flat, 0.01)},
      {"a straight rise", Curve(Steps(0, 20, 1), GentleRise)},
      {"three points across a jump", Curve({24, 25, 26}, SingleJump)},
      {"no points", {}},
      // The steepest slope at the last point with a slope: no maximum seen.
      {"stops in the jump", Curve(Steps(15, 25, 1), SingleJump)},
  };
  for (const auto& c : cases) {
    const TitrationEvaluation result = EvaluateTitration(c.points, {});
    EXPECT_TRUE(result.equivalences.empty()) << c.name;
    EXPECT_FALSE(result.halfEquivalencePh) << c.name;
  }
}

TEST(TitrationAnalysis, InterpolatesBetweenPointsOnly) {
  const std::vector<TitrationPoint> points = {{0, 3}, {2, 4}, {4, 8}};
  EXPECT_DOUBLE_EQ(*InterpolatedPh(points, 1), 3.5);
  EXPECT_DOUBLE_EQ(*InterpolatedPh(points, 3), 6);
  EXPECT_DOUBLE_EQ(*InterpolatedPh(points, 4), 8);
  EXPECT_FALSE(InterpolatedPh(points, 4.5));
  EXPECT_FALSE(InterpolatedPh(points, -1));
}

TEST(ElectrodeCheck, NernstSlope) {
  EXPECT_NEAR(NernstSlopeMvPerPh(25), -59.16, 0.005);
  EXPECT_NEAR(NernstSlopeMvPerPh(0), -54.20, 0.005);
}

TEST(ElectrodeCheck, SlopeOffsetAndVerdictFromBuffers) {
  // Readings of an electrode at `percent` of the ideal slope and `offset` mV.
  const auto readings = [](std::vector<double> buffers, double percent,
                           double offset, double temperature) {
    std::vector<BufferReading> list;
    for (const double ph : buffers) {
      list.push_back(
          {ph,
           offset + percent / 100 * NernstSlopeMvPerPh(temperature) * (ph - 7),
           temperature});
    }
    return list;
  };
  const struct {
    std::vector<BufferReading> readings;
    double percent;
    double offset;
    ElectrodeVerdict verdict;
  } cases[] = {
      {readings({4.01, 7.00, 10.01}, 97, 8, 25), 97, 8, ElectrodeVerdict::Good},
      {readings({4.01, 10.01}, 100, -3, 20), 100, -3, ElectrodeVerdict::Good},
      {readings({4.01, 7.00}, 92, 8, 25), 92, 8, ElectrodeVerdict::Warn},
      {readings({4.01, 7.00, 10.01}, 99, 25, 25), 99, 25,
       ElectrodeVerdict::Warn},
      {readings({4.01, 7.00, 10.01}, 85, 0, 25), 85, 0,
       ElectrodeVerdict::Replace},
      {readings({4.01, 7.00, 10.01}, 99, -40, 30), 99, -40,
       ElectrodeVerdict::Replace},
  };
  for (const auto& c : cases) {
    const ElectrodeHealth health = CheckElectrode(c.readings);
    EXPECT_NEAR(health.slopePercent, c.percent, 1e-9);
    EXPECT_NEAR(health.offsetMv, c.offset, 1e-9);
    EXPECT_EQ(health.verdict, c.verdict) << c.percent << " " << c.offset;
  }
}

TEST(ElectrodeCheck, VerdictBoundaries) {
  const struct {
    double percent;
    double offset;
    ElectrodeVerdict verdict;
  } cases[] = {
      {95, 15, ElectrodeVerdict::Good},
      {102, -15, ElectrodeVerdict::Good},
      {94.99, 0, ElectrodeVerdict::Warn},
      {102.01, 0, ElectrodeVerdict::Warn},
      {98, 15.01, ElectrodeVerdict::Warn},
      {90, 30, ElectrodeVerdict::Warn},
      {105, -30, ElectrodeVerdict::Warn},
      {89.99, 0, ElectrodeVerdict::Replace},
      {105.01, 0, ElectrodeVerdict::Replace},
      {98, 30.01, ElectrodeVerdict::Replace},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VerdictOf(c.percent, c.offset), c.verdict)
        << c.percent << " " << c.offset;
  }
}

}  // namespace
