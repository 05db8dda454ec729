#include "solution_chemistry.h"

#include <cmath>

#include "chemistry/nernst.h"

namespace {

constexpr double kWaterKw = 1e-14;

// The charge excess of the solution at [H+] = h: rises with h, so that its
// one zero can be found by bisection.
double ChargeExcess(double h, double acid, double sodium, double ka) {
  const double dissociated = ka > 0 ? acid * ka / (ka + h) : acid;
  return h + sodium - kWaterKw / h - dissociated;
}

}  // namespace

double TitrationPh(const Titration& titration, double baseMl) {
  const double totalMl = titration.acidMl + baseMl;
  const double acid = titration.acidMolar * titration.acidMl / totalMl;
  const double sodium = titration.baseMolar * baseMl / totalMl;
  const double ka = titration.pKa ? std::pow(10.0, -*titration.pKa) : 0;
  // Bisection on the pH, where the curve is smooth: 60 halvings of 18 pH
  // units leave far less than the meter's 0.01.
  double low = -2, high = 16;  // pH
  for (int i = 0; i < 60; ++i) {
    const double middle = (low + high) / 2;
    const double h = std::pow(10.0, -middle);
    // Too much positive charge: fewer H+, a higher pH.
    if (ChargeExcess(h, acid, sodium, ka) > 0) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return (low + high) / 2;
}

double ElectrodeMv(const Electrode& electrode, double ph, double temperatureC) {
  return electrode.offsetMv + electrode.slopePercent / 100 *
                                  NernstSlopeMvPerPh(temperatureC) * (ph - 7);
}
