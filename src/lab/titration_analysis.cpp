#include "titration_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// A maximum counts as an inflection only when it stands out: this many times
// the median slope of the curve, so that noise on a flat stretch is none...
constexpr double kAboveMedian = 4;
// ...and at least this share of the steepest one, for a second inflection.
constexpr double kShareOfSteepest = 0.2;
// Two maxima are separate inflections only when the slope between them falls
// below this share of the lower one; otherwise they are one noisy peak.
constexpr double kValleyShare = 0.5;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle]
                                : (values[middle - 1] + values[middle]) / 2;
}

// The volume where the second derivative, taken between the peak and each
// neighbour, changes sign; the peak's own volume when it does not.
double RefinedVolume(const std::vector<TitrationPoint>& points,
                     const std::vector<double>& slopes, std::size_t peak) {
  const auto second = [&](std::size_t left) {
    return (slopes[left + 1] - slopes[left]) /
           (points[left + 1].volumeMl - points[left].volumeMl);
  };
  const auto middle = [&](std::size_t left) {
    return (points[left].volumeMl + points[left + 1].volumeMl) / 2;
  };
  const double before = second(peak - 1);
  const double after = second(peak);
  if (!(before > 0 && after < 0)) return points[peak].volumeMl;
  return middle(peak - 1) +
         (middle(peak) - middle(peak - 1)) * before / (before - after);
}

}  // namespace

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

TitrationResult AnalyseTitration(const std::vector<TitrationPoint>& points) {
  TitrationResult result;
  if (points.size() < 4) return result;
  const std::vector<std::optional<double>> signedSlopes = PhSlopes(points);
  // Steepness either way: a base titrated with acid falls.
  std::vector<double> slopes(points.size(), 0);
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (signedSlopes[i]) slopes[i] = std::fabs(*signedSlopes[i]);
  }
  const std::vector<double> inner(slopes.begin() + 1, slopes.end() - 1);
  const double median = Median(inner);
  const double steepest = *std::max_element(inner.begin(), inner.end());

  // Maxima with a slope on both sides, steepest first.
  std::vector<std::size_t> candidates;
  for (std::size_t i = 2; i + 2 < points.size(); ++i) {
    if (slopes[i] > slopes[i - 1] && slopes[i] >= slopes[i + 1] &&
        slopes[i] > kAboveMedian * median &&
        slopes[i] >= kShareOfSteepest * steepest) {
      candidates.push_back(i);
    }
  }
  std::sort(
      candidates.begin(), candidates.end(),
      [&](std::size_t a, std::size_t b) { return slopes[a] > slopes[b]; });
  std::vector<std::size_t> peaks;
  for (const std::size_t candidate : candidates) {
    const bool separate =
        std::all_of(peaks.begin(), peaks.end(), [&](std::size_t peak) {
          const auto [from, to] = std::minmax(peak, candidate);
          const double valley =
              *std::min_element(slopes.begin() + from, slopes.begin() + to + 1);
          return valley < kValleyShare * slopes[candidate];
        });
    if (separate) peaks.push_back(candidate);
  }
  std::sort(peaks.begin(), peaks.end());
  for (const std::size_t peak : peaks) {
    const double volume = RefinedVolume(points, slopes, peak);
    result.equivalences.push_back(
        {volume, InterpolatedPh(points, volume).value_or(points[peak].ph)});
  }
  if (!result.equivalences.empty()) {
    result.halfEquivalencePh =
        InterpolatedPh(points, result.equivalences.front().volumeMl / 2);
  }
  return result;
}
