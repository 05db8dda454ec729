#include "chemistry/acid_base.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

struct ChargeMoments {
  double mean = 1;      // protons given up per molecule
  double variance = 0;  // of that number over the species
};

ChargeMoments MomentsAt(std::span<const double> pKas, double ph) {
  if (pKas.empty()) return {};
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
  double total = 0, first = 0, second = 0;
  for (std::size_t k = 0; k < species; ++k) {
    const double weight = std::pow(10.0, logWeights[k] - largest);
    const double charge = static_cast<double>(k);
    total += weight;
    first += charge * weight;
    second += charge * charge * weight;
  }
  const double mean = first / total;
  return {mean, std::max(0.0, second / total - mean * mean)};
}

}  // namespace

double MeanAnionCharge(std::span<const double> pKas, double ph) {
  return MomentsAt(pKas, ph).mean;
}

double TitrationPh(const AcidSample& acid, double baseMolar, double baseMl) {
  const double totalMl = acid.ml + baseMl;
  const double acidMolar = acid.molar * acid.ml / totalMl;
  const double sodium = baseMolar * baseMl / totalMl;
  // The positive charge left over falls as the pH rises, so it has one zero:
  // Newton's steps (its slope is known) kept inside a bracket that halves
  // whenever a step would leave it. Ends within 1e-12 pH, far below any
  // meter's resolution, in a handful of steps.
  double low = -3, high = 17;
  double ph = 7;
  for (int i = 0; i < 200; ++i) {
    const double h = std::pow(10.0, -ph);
    const double hydroxide = std::pow(10.0, ph - kWaterPKw);
    const ChargeMoments moments = MomentsAt(acid.pKas, ph);
    const double excess = h + sodium - hydroxide - acidMolar * moments.mean;
    if (excess > 0) {
      low = ph;
    } else {
      high = ph;
    }
    const double slope =
        -std::numbers::ln10 * (h + hydroxide + acidMolar * moments.variance);
    double next = ph - excess / slope;
    if (!(next > low && next < high)) next = (low + high) / 2;
    if (std::fabs(next - ph) < 1e-12 || high - low < 1e-12) return next;
    ph = next;
  }
  return ph;
}
