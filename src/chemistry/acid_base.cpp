#include "chemistry/acid_base.h"

#include <algorithm>
#include <array>
#include <cmath>

double MeanAnionCharge(std::span<const double> pKas, double ph) {
  if (pKas.empty()) return 1;
  // The species H(n-k)A(k-) weigh 10^(k*pH - pKa1 - ... - pKak); in
  // logarithms, and scaled by the largest, so that no power overflows at
  // either end of the pH scale.
  std::array<double, 8> logWeights{};
  const std::size_t species = std::min(pKas.size(), logWeights.size() - 1) + 1;
  double sum = 0;
  for (std::size_t k = 1; k < species; ++k) {
    sum += ph - pKas[k - 1];
    logWeights[k] = sum;
  }
  const double largest =
      *std::max_element(logWeights.begin(), logWeights.begin() + species);
  double total = 0, charge = 0;
  for (std::size_t k = 0; k < species; ++k) {
    const double weight = std::pow(10.0, logWeights[k] - largest);
    total += weight;
    charge += static_cast<double>(k) * weight;
  }
  return charge / total;
}

double TitrationPh(const AcidSample& acid, double baseMolar, double baseMl) {
  const double totalMl = acid.ml + baseMl;
  const double acidMolar = acid.molar * acid.ml / totalMl;
  const double sodium = baseMolar * baseMl / totalMl;
  // The positive charge left over at a pH falls as the pH rises, so its one
  // zero is found by bisection: 64 halvings of 20 pH units leave far less
  // than any meter's resolution.
  const auto excess = [&](double ph) {
    const double h = std::pow(10.0, -ph);
    const double hydroxide = std::pow(10.0, ph - kWaterPKw);
    return h + sodium - hydroxide - acidMolar * MeanAnionCharge(acid.pKas, ph);
  };
  double low = -3, high = 17;
  for (int i = 0; i < 64; ++i) {
    const double middle = (low + high) / 2;
    if (excess(middle) > 0) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return (low + high) / 2;
}
