#pragma once
// An acid titrated with a strong base: the pH from the exact charge balance
// [H+] + [Na+] = [OH-] + C * (mean charge of the acid's anions), for a strong
// acid or a weak acid with one, two or three protons. Shared by the
// simulated meter, which plays such a titration, and by the fit of a
// recorded curve.

#include <span>
#include <vector>

struct AcidSample {
  double molar = 0.1;        // the acid's concentration
  double ml = 25;            // the sample's volume
  std::vector<double> pKas;  // rising; empty: a strong monoprotic acid
};

// Water's ionic product at 25 degC, as pKw.
inline constexpr double kWaterPKw = 14;

// The pH after `baseMl` of base of `baseMolar` were added to the sample.
double TitrationPh(const AcidSample& acid, double baseMolar, double baseMl);

// The mean number of protons an acid molecule has given up at the pH:
// 0 to the number of pKa values (1 for a strong acid).
double MeanAnionCharge(std::span<const double> pKas, double ph);
