// The titration model against closed forms and values every textbook
// prints.

#include "chemistry/acid_base.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A strong acid's [H+] solves h^2 - (C - Na) h - Kw = 0.
double StrongAcidPh(double acidMolar, double acidMl, double baseMolar,
                    double baseMl) {
  const double total = acidMl + baseMl;
  const double excess = (acidMolar * acidMl - baseMolar * baseMl) / total;
  const double root = std::sqrt(excess * excess / 4 + 1e-14);
  // Past the equivalence point the larger root cancels: take [H+] from the
  // product of the roots, -Kw, instead.
  const double h =
      excess >= 0 ? excess / 2 + root : 1e-14 / (root - excess / 2);
  return -std::log10(h);
}

TEST(AcidBase, StrongAcidMatchesItsClosedForm) {
  const AcidSample acid{0.1, 25, {}};
  for (const double ml : {0.0, 5.0, 24.9, 24.99, 25.0, 25.01, 26.0, 40.0}) {
    EXPECT_NEAR(TitrationPh(acid, 0.1, ml), StrongAcidPh(0.1, 25, 0.1, ml),
                1e-9)
        << ml;
  }
}

struct TextbookValue {
  std::vector<double> pKas;
  double baseMl;
  double ph;
  double tolerance;
};

// 25 mL of 0.1 mol/L acid with 0.1 mol/L base.
TEST(AcidBase, WeakAcidsGiveTheTextbookValues) {
  const TextbookValue cases[] = {
      {{4.76}, 0, 2.88, 0.01},     // acetic acid alone
      {{4.76}, 12.5, 4.76, 0.01},  // half-equivalence: pH = pKa
      {{4.76}, 25, 8.72, 0.01},    // acetate at the equivalence point
      {{4.76}, 35, 12.22, 0.01},   // 1 mmol of base in excess in 60 mL
      {{2.15, 7.20, 12.35}, 37.5, 7.20, 0.02},  // H2PO4-/HPO4-- half-way
      {{2.15, 7.20, 12.35}, 25, 4.68, 0.03},    // H2PO4-: (pKa1+pKa2)/2
      {{2.15, 7.20, 12.35}, 50, 9.66, 0.05},    // HPO4--, less than ideal
  };
  for (const TextbookValue& c : cases) {
    const AcidSample acid{0.1, 25, c.pKas};
    EXPECT_NEAR(TitrationPh(acid, 0.1, c.baseMl), c.ph, c.tolerance)
        << c.pKas.size() << " pKa, " << c.baseMl << " mL";
  }
}

TEST(AcidBase, MeanChargeRunsFromNoneToEveryProton) {
  const double pKas[] = {2.15, 7.20, 12.35};
  EXPECT_NEAR(MeanAnionCharge(pKas, -2), 0, 1e-4);
  EXPECT_NEAR(MeanAnionCharge(pKas, 2.15), 0.5, 1e-4);
  EXPECT_NEAR(MeanAnionCharge(pKas, 4.675), 1, 1e-2);
  EXPECT_NEAR(MeanAnionCharge(pKas, 20), 3, 1e-4);
  EXPECT_EQ(MeanAnionCharge({}, 3), 1);
  // No overflow at the ends of the scale.
  EXPECT_TRUE(std::isfinite(MeanAnionCharge(pKas, 400)));
  EXPECT_TRUE(std::isfinite(MeanAnionCharge(pKas, -400)));
}

}  // namespace
