// The analysis against titrations worked out by a model written apart from
// the companion's chemistry (tests/support/independent_titration), on the
// records a class brings: uneven steps, the meter's noise, unequal
// concentrations and volumes, bases, and acids of several protons. Each
// figure is compared with the truth and with its own stated uncertainty.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "independent_titration.h"
#include "lab/analysis/titration_evaluation.h"

namespace {

std::vector<TitrationPoint> Points(const std::vector<RecordedRow>& rows) {
  std::vector<TitrationPoint> points;
  for (const RecordedRow& row : rows) points.push_back({row.volumeMl, row.ph});
  return points;
}

TitrationConditions Given(const IndependentSample& sample) {
  return {sample.titrantMolar, sample.sampleMl, 0.5};
}

double FirstEndMl(const IndependentSample& sample) {
  return sample.molar * sample.sampleMl / sample.titrantMolar;
}

// Unequal figures, so that a formula with the titrant and the sample
// swapped, or one without either, cannot pass.
IndependentSample Acetic() { return {false, {4.76}, 0.0873, 20, 0.1047}; }

// Noise alone never makes an end point, at 1 mL far from the end point and
// 0.2 or 0.1 mL near it: over 200 records, none at 0.01 pH of noise and at
// most one at 0.03.
TEST(TitrationChemistry, NoiseMakesNoEndPointAtStudentSpacing) {
  const IndependentSample acetic = Acetic();
  const double endMl = FirstEndMl(acetic);
  for (const double near : {0.2, 0.1}) {
    const std::vector<double> volumes =
        StudentVolumes(acetic, endMl + 10, 1, near, 2);
    for (const double noise : {0.01, 0.03}) {
      int falseOnes = 0, missed = 0;
      for (unsigned seed = 1; seed <= 200; ++seed) {
        // Without the titrant and the sample: no fit, which the end points
        // do not need, and 800 records in a moment.
        const TitrationEvaluation result = EvaluateTitration(
            Points(NoisyRecord(acetic, volumes, noise, seed)), {});
        bool hit = false;
        for (const FoundEquivalence& found : result.equivalences) {
          if (std::fabs(found.volumeMl - endMl) < 0.5) {
            hit = true;
          } else {
            ++falseOnes;
            ADD_FAILURE() << "seed " << seed << " noise " << noise << " near "
                          << near << ": " << found.volumeMl << " mL, rise "
                          << found.risePh << " pH, noise " << result.noisePh;
          }
        }
        missed += !hit;
      }
      EXPECT_EQ(missed, 0) << noise << " " << near;
      EXPECT_LE(falseOnes, noise < 0.02 ? 0 : 1) << noise << " " << near;
    }
  }
}

struct Truth {
  const char* name;
  IndependentSample sample;
  double noisePh;
  Analyte analyte;
  // What the curve shows of the sample.
  std::size_t endPoints;
  std::optional<double> halfWayPKa;  // none: none may be printed
  bool gran;                         // of the first end point
  std::size_t protonsToFirst;        // by the fit
};

// Within `tolerance` of the truth, and the error within three of the
// stated standard uncertainty (plus the 0.005 that the readings' display
// gives every figure).
void ExpectAbout(double found, double uncertainty, double truth,
                 double tolerance, const std::string& what) {
  EXPECT_NEAR(found, truth, tolerance) << what;
  EXPECT_LE(std::fabs(found - truth), 3 * uncertainty + 0.005 * tolerance * 10)
      << what << ": " << found << " +/- " << uncertainty << ", truth " << truth;
}

TEST(TitrationChemistry, EachSampleAClassBringsIsReadRight) {
  const Truth cases[] = {
      {"acetic acid, 0.03 pH noise", Acetic(), 0.03, Analyte::Acid, 1, 4.76,
       true, 1},
      {"ammonia with hydrochloric acid",
       {true, {9.25}, 0.0912, 20, 0.1},
       0.01,
       Analyte::Base,
       1,
       9.25,
       true,
       1},
      {"sodium hydroxide with hydrochloric acid",
       {true, {}, 0.1093, 20, 0.1},
       0.01,
       Analyte::Base,
       1,
       std::nullopt,
       true,
       1},
      {"hydrochloric acid",
       {false, {}, 0.0951, 25, 0.1},
       0.01,
       Analyte::Acid,
       1,
       std::nullopt,
       true,
       1},
      {"dilute acetic acid",
       {false, {4.76}, 0.00105, 25, 0.001},
       0.01,
       Analyte::Acid,
       1,
       4.76,
       true,
       1},
      {"succinic acid, first end point not visible",
       {false, {4.2, 5.6}, 0.05, 25, 0.1},
       0.01,
       Analyte::Acid,
       1,
       std::nullopt,
       false,
       2},
      {"an acid of pKa 2.85 and 5.70",
       {false, {2.85, 5.70}, 0.05, 25, 0.1},
       0.01,
       Analyte::Acid,
       1,
       std::nullopt,
       false,
       2},
      {"phosphoric acid",
       {false, {2.15, 7.20, 12.35}, 0.0467, 25, 0.1},
       0.01,
       Analyte::Acid,
       2,
       std::nullopt,
       true,
       1},
  };
  for (const Truth& c : cases) {
    SCOPED_TRACE(c.name);
    const double endMl = FirstEndMl(c.sample);
    const double totalMl = TotalEquivalenceMl(c.sample);
    const double step = endMl > 10 ? 1 : endMl / 10;
    const std::vector<double> volumes =
        StudentVolumes(c.sample, std::min(totalMl, 2.2 * endMl) + 10 * step,
                       step, step / 5, 2 * step);
    const TitrationEvaluation result = EvaluateTitration(
        Points(NoisyRecord(c.sample, volumes, c.noisePh, 7)), Given(c.sample));
    EXPECT_EQ(result.analyte, c.analyte);
    ASSERT_EQ(result.equivalences.size(), c.endPoints);
    const FoundEquivalence& first = result.equivalences.front();
    const double firstVisibleMl = c.protonsToFirst * endMl;
    ExpectAbout(first.volumeMl, first.uncertaintyMl, firstVisibleMl,
                0.01 * firstVisibleMl, "end point");
    ASSERT_TRUE(result.fit.value) << result.fit.reason.text;
    EXPECT_EQ(first.protons.value_or(0), c.protonsToFirst);
    ASSERT_TRUE(result.concentration.value) << result.concentration.reason.text;
    EXPECT_EQ(result.concentration.value->protons, c.protonsToFirst);
    ExpectAbout(result.concentration.value->molar.value,
                result.concentration.value->molar.uncertainty, c.sample.molar,
                0.01 * c.sample.molar, "concentration");
    ExpectAbout(result.fit.value->concentrationMolar.value,
                result.fit.value->concentrationMolar.uncertainty,
                c.sample.molar, 0.01 * c.sample.molar, "fit's concentration");
    if (c.halfWayPKa) {
      ASSERT_TRUE(result.pKa.value) << result.pKa.reason.text;
      ExpectAbout(result.pKa.value->value, result.pKa.value->uncertainty,
                  *c.halfWayPKa, 0.05, "pKa");
    } else {
      EXPECT_FALSE(result.pKa.value)
          << "pKa " << result.pKa.value->value << " printed";
    }
    if (c.gran) {
      ASSERT_TRUE(result.gran.value) << result.gran.reason.text;
      ExpectAbout(result.gran.value->volumeMl.value,
                  result.gran.value->volumeMl.uncertainty, endMl, 0.02 * endMl,
                  "Gran");
    } else {
      EXPECT_FALSE(result.gran.value);
    }
    // The fit's pKa values are the sample's, a base's its conjugate
    // acid's; those beyond the curve's reach may be left out.
    for (std::size_t k = 0;
         k < result.fit.value->pKas.size() && k < c.sample.pKas.size(); ++k) {
      EXPECT_NEAR(result.fit.value->pKas[k].value, c.sample.pKas[k], 0.1)
          << "pKa " << k + 1;
    }
  }
}

// Without the titrant and the sample there is no fit: the buffer region's
// shape alone tells a strong sample from a weak one at any concentration,
// and one proton's buffer from several protons' merged into one end point.
TEST(TitrationChemistry, WithoutTitrantAndSampleTheShapeDecides) {
  const struct {
    const char* name;
    IndependentSample sample;
    BufferRegion region;
    bool pKa;
    bool gran;
  } cases[] = {
      {"hydrochloric acid",
       {false, {}, 0.1, 25, 0.1},
       BufferRegion::None,
       false,
       false},  // its Gran function needs the sample's volume
      {"dilute hydrochloric acid",
       {false, {}, 0.001, 25, 0.001},
       BufferRegion::None,
       false,
       false},
      {"acetic acid",
       {false, {4.76}, 0.1, 25, 0.1},
       BufferRegion::OneProton,
       true,
       true},
      {"dilute acetic acid",
       {false, {4.76}, 0.001, 25, 0.001},
       BufferRegion::OneProton,
       true,
       true},
      {"ammonia",
       {true, {9.25}, 0.1, 25, 0.1},
       BufferRegion::OneProton,
       true,
       true},
      {"succinic acid",
       {false, {4.2, 5.6}, 0.05, 25, 0.1},
       BufferRegion::Wider,
       false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double lastMl = TotalEquivalenceMl(c.sample) + 10;
    const TitrationEvaluation result = EvaluateTitration(
        Points(
            NoisyRecord(c.sample, StudentVolumes(c.sample, lastMl), 0.01, 3)),
        {});
    ASSERT_EQ(result.equivalences.size(), 1u);
    EXPECT_EQ(result.bufferRegion, c.region);
    EXPECT_EQ(result.pKa.value.has_value(), c.pKa) << result.pKa.reason.text;
    if (result.pKa.value) {
      // Without the titrant the free ions cannot be taken out: the dilute
      // acid's half-way pH is within a few hundredths of its pKa.
      EXPECT_NEAR(result.pKa.value->value, c.sample.pKas.front(), 0.05);
    } else {
      EXPECT_FALSE(result.pKa.reason.text.empty());
    }
    EXPECT_EQ(result.gran.value.has_value(), c.gran) << result.gran.reason.text;
    EXPECT_FALSE(result.concentration.value);
    EXPECT_NE(result.concentration.reason.text.find("--titrant"),
              std::string::npos);
  }
}

}  // namespace
