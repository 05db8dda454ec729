// The end points of a rising titration curve: where dpH/dV peaks and the pH
// truly jumps, placed between the points and with how far they may be off.

#include <algorithm>
#include <cmath>

#include "lab/analysis/titration_evaluation.h"

namespace {

// The top of the parabola through three (x, y); none when they do not bend
// down.
std::optional<double> ParabolaTop(const double x[3], const double y[3]) {
  const double first = (y[1] - y[0]) / (x[1] - x[0]);
  const double second = ((y[2] - y[1]) / (x[2] - x[1]) - first) / (x[2] - x[0]);
  if (!(second < 0)) return std::nullopt;
  return (x[0] + x[1]) / 2 - first / (2 * second);
}

// The least share of the steepest interval's uniform spread that a peak's
// volume is uncertain by, however well the parabola seems to place it.
constexpr double kLeastSpreadShare = 0.25;

// The top of the parabola through the slopes around interval `i`: where it
// lies within that steepest interval, or between its neighbours' middles
// when those are of much its width; none where the slopes do not bend or
// the top falls elsewhere (a parabola through slopes of very unequal
// intervals can put it far from the jump).
std::optional<double> ParabolaPeak(const std::vector<double>& middles,
                                   const std::vector<double>& slopes,
                                   const std::vector<double>& widths,
                                   std::size_t i) {
  const double x[3] = {middles[i - 1], middles[i], middles[i + 1]};
  const double y[3] = {slopes[i - 1], slopes[i], slopes[i + 1]};
  const std::optional<double> top = ParabolaTop(x, y);
  if (!top) return std::nullopt;
  if (std::fabs(*top - middles[i]) <= widths[i] / 2) return top;
  const auto even = [&](double width) {
    return width <= 2 * widths[i] && 2 * width >= widths[i];
  };
  if (even(widths[i - 1]) && even(widths[i + 1]) && *top >= x[0] &&
      *top <= x[2]) {
    return top;
  }
  return std::nullopt;
}

// The peak's volume: the parabola's top, or else the steepest interval's
// midpoint.
double PeakVolume(const std::vector<double>& middles,
                  const std::vector<double>& slopes,
                  const std::vector<double>& widths, std::size_t i) {
  return ParabolaPeak(middles, slopes, widths, i).value_or(middles[i]);
}

// The same peak found another way: where the second derivative, taken
// between successive slopes, falls through zero.
double SecondDerivativeZero(const std::vector<double>& middles,
                            const std::vector<double>& slopes, std::size_t i) {
  const double rising =
      (slopes[i] - slopes[i - 1]) / (middles[i] - middles[i - 1]);
  const double falling =
      (slopes[i + 1] - slopes[i]) / (middles[i + 1] - middles[i]);
  const double leftAt = (middles[i - 1] + middles[i]) / 2;
  const double rightAt = (middles[i] + middles[i + 1]) / 2;
  if (!(rising > 0 && falling < 0)) return middles[i];
  return leftAt + (rightAt - leftAt) * rising / (rising - falling);
}

// How far the peak's volume may be off: the readings' noise carried through
// the parabola, and how well the points' spacing lets the peak be placed.
double PeakUncertainty(const std::vector<double>& middles,
                       const std::vector<double>& slopes,
                       const std::vector<double>& widths, std::size_t i,
                       double noisePh) {
  const double found = PeakVolume(middles, slopes, widths, i);
  double noiseSquares = 0;
  for (std::size_t j = i - 1; j <= i + 1; ++j) {
    // A slope's noise: two readings' over the interval's width.
    const double slopeNoise = std::sqrt(2.0) * noisePh / widths[j];
    std::vector<double> nudged = slopes;
    const double step = std::max(1e-6, 1e-3 * slopeNoise);
    nudged[j] += step;
    const double change =
        (PeakVolume(middles, nudged, widths, i) - found) / step;
    noiseSquares += change * slopeNoise * change * slopeNoise;
  }
  // A jump made almost whole within one interval can lie anywhere in it: as
  // a uniform spread over the interval then, and as the two ways'
  // disagreement where the peak spans several intervals.
  // Without the parabola the midpoint is all there is: a uniform spread over
  // the interval. With it, the jump's share of the interval decides how far
  // the parabola can be trusted, never more than to a quarter of that
  // spread.
  const double spread = widths[i] / std::sqrt(12.0);
  double placing = spread;
  if (ParabolaPeak(middles, slopes, widths, i)) {
    const double concentration =
        1 - std::max(slopes[i - 1], slopes[i + 1]) / slopes[i];
    placing = std::max(
        std::fabs(found - SecondDerivativeZero(middles, slopes, i)) / 2,
        spread * std::max(kLeastSpreadShare, concentration));
  }
  return std::sqrt(noiseSquares + placing * placing);
}

// Fewer points than this on the flat parts of a curve say more about its
// bends than about the readings' scatter, which is then taken as none.
constexpr std::size_t kLeastNoiseSamples = 5;

// A step of the pH larger than this between two points is part of a jump,
// where the curve bends far more than the readings scatter; a smaller one
// is kept even where it is steep, since with fine steps the readings'
// noise alone makes steep slopes, and leaving those out would make the
// noise look smaller than it is.
constexpr double kJumpStepPh = 0.15;

// The meter shows 0.01 pH: two readings of a still solution can differ by
// that much, whatever the scatter the curve seems to have.
constexpr double kLeastNoisePh = 0.01;

// An end point's pH jump, beyond what the curve's slope on either side
// would give over the same volumes, is this many times the noise of a
// difference of two readings. Noise alone, at any spacing, makes rises of
// a few times that; the smallest end point a class meets (a dilute weak
// acid) rises by a hundred times.
constexpr double kRiseNoiseRatio = 8;

// The curve's trend beside a jump from point `from` to point `to`: the
// mean of its slopes over a few intervals on either side, each taken
// across those intervals at once, so that the readings' noise weighs
// little in it (a neighbouring slope alone can be low by chance and make a
// bend of the curve look like a jump).
constexpr std::size_t kFlankIntervals = 3;

double FlankSlope(const std::vector<TitrationPoint>& points, std::size_t from,
                  std::size_t to) {
  double sum = 0;
  int sides = 0;
  if (from > 0) {
    const std::size_t start =
        from > kFlankIntervals ? from - kFlankIntervals : 0;
    sum += (points[from].ph - points[start].ph) /
           (points[from].volumeMl - points[start].volumeMl);
    ++sides;
  }
  if (to + 1 < points.size()) {
    const std::size_t end = std::min(to + kFlankIntervals, points.size() - 1);
    sum += (points[end].ph - points[to].ph) /
           (points[end].volumeMl - points[to].volumeMl);
    ++sides;
  }
  return sides == 0 ? 0 : sum / sides;
}

}  // namespace

double EstimatedNoisePh(const std::vector<TitrationPoint>& points,
                        double steepPhPerMl) {
  const auto steep = [&](std::size_t left) {
    const double width = points[left + 1].volumeMl - points[left].volumeMl;
    const double step = std::fabs(points[left + 1].ph - points[left].ph);
    return !(width > 0) ||
           (step >= kJumpStepPh && step / width >= steepPhPerMl);
  };
  std::vector<double> distances;
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    if (steep(i - 1) || steep(i)) continue;
    const double run = points[i + 1].volumeMl - points[i - 1].volumeMl;
    const double a = (points[i + 1].volumeMl - points[i].volumeMl) / run;
    const double b = 1 - a;
    const double line = a * points[i - 1].ph + b * points[i + 1].ph;
    // The distance of three readings of the same noise, in units of one.
    distances.push_back(std::fabs(points[i].ph - line) /
                        std::sqrt(1 + a * a + b * b));
  }
  if (distances.size() < kLeastNoiseSamples) return 0;
  // The median absolute distance, as a standard deviation of normal noise:
  // a few points where the curve still bends do not move it.
  return 1.4826 * Median(distances);
}

std::vector<FoundEquivalence> FindEquivalences(
    const std::vector<TitrationPoint>& points, double thresholdPhPerMl,
    double noisePh) {
  std::vector<FoundEquivalence> found;
  if (points.size() < 4) return found;
  std::vector<double> slopes, middles, widths;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const double width = points[i + 1].volumeMl - points[i].volumeMl;
    if (!(width > 0)) return found;
    slopes.push_back((points[i + 1].ph - points[i].ph) / width);
    middles.push_back((points[i].volumeMl + points[i + 1].volumeMl) / 2);
    widths.push_back(width);
  }
  const double differenceNoise =
      std::sqrt(2.0) * std::max(noisePh, kLeastNoisePh);
  for (std::size_t i = 1; i + 1 < slopes.size(); ++i) {
    if (!(slopes[i] > slopes[i - 1] && slopes[i] >= slopes[i + 1])) continue;
    // The peak's prominence: how far it stands above the higher of the
    // lowest slopes on either side before a steeper one.
    double leftLow = slopes[i], rightLow = slopes[i];
    for (std::size_t j = i; j-- > 0 && slopes[j] <= slopes[i];) {
      leftLow = std::min(leftLow, slopes[j]);
    }
    for (std::size_t j = i + 1; j < slopes.size() && slopes[j] <= slopes[i];
         ++j) {
      rightLow = std::min(rightLow, slopes[j]);
    }
    const double base = std::max(leftLow, rightLow);
    if (slopes[i] < thresholdPhPerMl || slopes[i] - base < thresholdPhPerMl) {
      continue;
    }
    // The jump: the intervals around the peak steeper than half-way from
    // the curve's slope beside it to the peak's. What the pH rises across
    // them beyond the curve's trend on either side is the end point's own,
    // in pH whatever the spacing, and is weighed against the readings'
    // noise.
    const double halfway = base + (slopes[i] - base) / 2;
    std::size_t first = i, last = i;
    while (first > 0 && slopes[first - 1] >= halfway) --first;
    while (last + 1 < slopes.size() && slopes[last + 1] >= halfway) ++last;
    const double rise = points[last + 1].ph - points[first].ph;
    const double across = points[last + 1].volumeMl - points[first].volumeMl;
    if (rise - std::max(FlankSlope(points, first, last + 1), 0.0) * across <
        kRiseNoiseRatio * differenceNoise) {
      continue;
    }
    const double volume = PeakVolume(middles, slopes, widths, i);
    found.push_back({volume,
                     InterpolatedPh(points, volume).value_or(points[i].ph),
                     PeakUncertainty(middles, slopes, widths, i, noisePh),
                     slopes[i], rise, std::nullopt});
  }
  return found;
}
