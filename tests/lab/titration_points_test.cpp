// The preparation of a titration's points on curves made by the chemistry
// model: a single point off the curve is left out whichever way the curve
// runs, and the meter's own scatter, or a steep end point, never is.

#include "lab/analysis/titration_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "chemistry/acid_base.h"

namespace {

// Rows of a typed file (from line 2): the acid titrated with 0.1 mol/L base,
// or, `falling`, 0.1 mol/L base titrated with 0.1 mol/L strong acid, which
// at 25 degC is the mirror of the strong acid's curve about pH 7.
TitrationRows Curve(const std::vector<double>& pKas, bool falling,
                    const std::vector<double>& volumes, double noisePh,
                    unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, noisePh);
  TitrationRows rows;
  std::size_t line = 2;
  for (const double ml : volumes) {
    const double model = falling ? 14 - TitrationPh({0.1, 25, {}}, 0.1, ml)
                                 : TitrationPh({0.1, 25, pKas}, 0.1, ml);
    const double ph =
        std::round((model + (noisePh > 0 ? noise(random) : 0)) * 100) / 100;
    rows.rows.push_back({line++, ml, ph, std::to_string(ph)});
  }
  return rows;
}

std::vector<double> EveryMl(double step) {
  std::vector<double> volumes;
  for (double ml = 0; ml <= 40 + 1e-9; ml += step) volumes.push_back(ml);
  return volumes;
}

TEST(PrepareTitration, ASpikeIsLeftOutWhicheverWayTheCurveRuns) {
  for (const bool falling : {false, true}) {
    for (const double shift : {-1.5, 1.5}) {
      SCOPED_TRACE(::testing::Message()
                   << (falling ? "falling" : "rising") << ", " << shift);
      TitrationRows rows = Curve({4.76}, falling, EveryMl(1), 0.01, 7);
      rows.rows[12].ph += shift;  // 12 mL, on a flat part
      const PreparedTitration prepared = PrepareTitration(rows);
      ASSERT_EQ(prepared.adjustments.size(), 1u);
      const TitrationAdjustment& outlier = prepared.adjustments[0];
      EXPECT_EQ(outlier.kind, TitrationAdjustment::Kind::Outlier);
      EXPECT_EQ(outlier.lines, std::vector<std::size_t>{14});
      EXPECT_EQ(outlier.volumeMl, 12);
      EXPECT_EQ(prepared.points.size(), rows.rows.size() - 1);
      for (const TitrationPoint& point : prepared.points) {
        EXPECT_NE(point.volumeMl, 12);
      }
    }
  }
}

// The meter's scatter and the end point's jump, at any spacing, are kept.
TEST(PrepareTitration, ScatterAndSteepJumpsAreNoOutliers) {
  for (const double noise : {0.0, 0.01, 0.03}) {
    for (const double step : {0.5, 1.0, 2.0, 5.0}) {
      for (const bool falling : {false, true}) {
        for (unsigned seed = 1; seed <= 20; ++seed) {
          const TitrationRows rows =
              Curve(falling ? std::vector<double>{} : std::vector{4.76},
                    falling, EveryMl(step), noise, seed);
          const PreparedTitration prepared = PrepareTitration(rows);
          EXPECT_TRUE(prepared.adjustments.empty())
              << "noise " << noise << ", every " << step << " mL, "
              << (falling ? "falling" : "rising") << ", seed " << seed << ": "
              << prepared.adjustments[0].text;
          EXPECT_EQ(prepared.points.size(), rows.rows.size());
        }
      }
    }
  }
}

}  // namespace
