#include "lab/common/uncertain_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

int DecimalsFor(double uncertainty) {
  if (!(uncertainty > 0) || !std::isfinite(uncertainty)) return -1;
  int decimals = 1 - static_cast<int>(std::floor(std::log10(uncertainty)));
  // Just below a power of ten, two digits round up to three (0.0000999 to
  // 0.000100): one decimal fewer keeps two (0.00010).
  if (std::round(uncertainty * std::pow(10.0, decimals)) >= 100) --decimals;
  return std::clamp(decimals, 0, 15);
}

std::string WithUncertainty(double value, double uncertainty,
                            int fallbackDecimals, std::string_view plusMinus) {
  const int decimals = DecimalsFor(uncertainty);
  // Rounding can leave -0: a figure is never written with a minus for zero.
  const auto rounded = [](double number, int places) {
    const double scale = std::pow(10.0, places);
    const double result = std::round(number * scale) / scale;
    return result == 0 ? 0.0 : result;
  };
  if (decimals < 0) {
    return fmt::format("{:.{}f}", rounded(value, fallbackDecimals),
                       fallbackDecimals);
  }
  return fmt::format("{:.{}f}{}{:.{}f}", rounded(value, decimals), decimals,
                     plusMinus, uncertainty, decimals);
}
