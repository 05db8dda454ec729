#include "titration_analysis.h"

#include <cstddef>

std::vector<std::optional<double>> PhSlopes(
    const std::vector<TitrationPoint>& points) {
  std::vector<std::optional<double>> slopes(points.size());
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    const double run = points[i + 1].volumeMl - points[i - 1].volumeMl;
    if (run > 0) slopes[i] = (points[i + 1].ph - points[i - 1].ph) / run;
  }
  return slopes;
}

std::optional<double> InterpolatedPh(const std::vector<TitrationPoint>& points,
                                     double volumeMl) {
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const TitrationPoint& left = points[i];
    const TitrationPoint& right = points[i + 1];
    if (volumeMl < left.volumeMl || volumeMl > right.volumeMl) continue;
    if (right.volumeMl == left.volumeMl) return left.ph;
    return left.ph + (right.ph - left.ph) * (volumeMl - left.volumeMl) /
                         (right.volumeMl - left.volumeMl);
  }
  return std::nullopt;
}
