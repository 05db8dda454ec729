#include "lab/titration_evaluation.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle]
                                : (values[middle - 1] + values[middle]) / 2;
}

// A straight line fitted by least squares, with what its uncertainty needs.
struct Line {
  double intercept = 0, slope = 0;
  double meanX = 0, sumSquaresX = 0;
  double residualSd = 0;  // with n - 2 degrees of freedom; 0 for 2 points
  std::size_t count = 0;
};

std::optional<Line> FitLine(const std::vector<double>& x,
                            const std::vector<double>& y) {
  Line line;
  line.count = x.size();
  if (line.count < 2) return std::nullopt;
  const double n = static_cast<double>(line.count);
  line.meanX = std::accumulate(x.begin(), x.end(), 0.0) / n;
  const double meanY = std::accumulate(y.begin(), y.end(), 0.0) / n;
  double sxy = 0;
  for (std::size_t i = 0; i < line.count; ++i) {
    line.sumSquaresX += (x[i] - line.meanX) * (x[i] - line.meanX);
    sxy += (x[i] - line.meanX) * (y[i] - meanY);
  }
  if (!(line.sumSquaresX > 0)) return std::nullopt;
  line.slope = sxy / line.sumSquaresX;
  line.intercept = meanY - line.slope * line.meanX;
  if (line.count > 2) {
    double squares = 0;
    for (std::size_t i = 0; i < line.count; ++i) {
      const double residual = y[i] - (line.intercept + line.slope * x[i]);
      squares += residual * residual;
    }
    line.residualSd = std::sqrt(squares / (n - 2));
  }
  return line;
}

// The line's value at x and its standard uncertainty.
Estimate LineAt(const Line& line, double x) {
  const double n = static_cast<double>(line.count);
  const double spread =
      line.residualSd *
      std::sqrt(1 / n + (x - line.meanX) * (x - line.meanX) / line.sumSquaresX);
  return {line.intercept + line.slope * x, spread};
}

// The points whose volume lies within [from, to], as two columns.
void PointsWithin(const std::vector<TitrationPoint>& points, double from,
                  double to, std::vector<double>& volumes,
                  std::vector<double>& phs) {
  for (const TitrationPoint& point : points) {
    if (point.volumeMl >= from && point.volumeMl <= to) {
      volumes.push_back(point.volumeMl);
      phs.push_back(point.ph);
    }
  }
}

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

// A buffer region shows as a curve that rises steeply at the start and then
// flattens, least steep half-way to the equivalence point; a strong acid's
// curve rises no less steeply there than at its start. The start must be
// clearly steeper: 1.5 times, as a weak acid of pKa 3.5 or more gives at
// the usual concentrations.
constexpr double kBufferSlopeRatio = 1.5;

Reasoned<Estimate> PKaFromHalfEquivalence(
    const std::vector<TitrationPoint>& points, const FoundEquivalence& first,
    double noisePh) {
  Reasoned<Estimate> pKa;
  const double v = first.volumeMl;
  std::vector<double> startV, startPh, middleV, middlePh;
  PointsWithin(points, 0, 0.2 * v, startV, startPh);
  PointsWithin(points, 0.3 * v, 0.7 * v, middleV, middlePh);
  const std::optional<Line> start = FitLine(startV, startPh);
  const std::optional<Line> middle = FitLine(middleV, middlePh);
  if (!start || !middle) {
    pKa.reason =
        "too few points before the first equivalence point to tell a buffer "
        "region (two are needed in its first fifth and two around its half)";
    return pKa;
  }
  const double margin = 5 * noisePh / (0.2 * v);
  if (!(start->slope > kBufferSlopeRatio * middle->slope &&
        start->slope - middle->slope > margin)) {
    pKa.reason =
        "no buffer region before the first equivalence point: a strong acid "
        "(or one of pKa below about 3), whose half-equivalence pH is no pKa";
    return pKa;
  }
  // The pH at half the equivalence volume, from the line through the points
  // around it, and the equivalence volume's own uncertainty carried over.
  std::vector<double> nearV, nearPh;
  PointsWithin(points, 0.35 * v, 0.65 * v, nearV, nearPh);
  const std::optional<Line> near = FitLine(nearV, nearPh);
  const Line& line = near ? *near : *middle;
  const Estimate half = LineAt(line, v / 2);
  const double carried = line.slope * first.uncertaintyMl / 2;
  pKa.value = Estimate{half.value,
                       std::sqrt(half.uncertainty * half.uncertainty +
                                 carried * carried + noisePh * noisePh / 4)};
  return pKa;
}

// Gran's function before the first equivalence point falls on a line that
// meets zero at the equivalence volume: V * 10^-pH for a weak acid (the
// buffer's Ka (Ve - V)), (Vs + V) * 10^-pH for a strong one (the acid left).
Reasoned<Estimate> GranEquivalence(const std::vector<TitrationPoint>& points,
                                   const FoundEquivalence& first, bool weakAcid,
                                   std::optional<double> sampleMl) {
  Reasoned<Estimate> gran;
  if (!weakAcid && !sampleMl) {
    gran.reason =
        "a strong acid's Gran function needs the sample's volume "
        "(--sample)";
    return gran;
  }
  const double from = (weakAcid ? 0.4 : 0.3) * first.volumeMl;
  const double to = 0.9 * first.volumeMl;
  std::vector<double> volumes, values;
  for (const TitrationPoint& point : points) {
    if (point.volumeMl < from || point.volumeMl > to) continue;
    const double diluted =
        weakAcid ? point.volumeMl : *sampleMl + point.volumeMl;
    volumes.push_back(point.volumeMl);
    values.push_back(diluted * std::pow(10.0, -point.ph));
  }
  if (volumes.size() < 3) {
    gran.reason =
        "fewer than 3 points between 40 and 90 % of the first "
        "equivalence volume";
    return gran;
  }
  const std::optional<Line> line = FitLine(volumes, values);
  if (!line || !(line->slope < 0)) {
    gran.reason =
        "the Gran function does not fall towards the equivalence "
        "point";
    return gran;
  }
  const double crossing = -line->intercept / line->slope;
  const double n = static_cast<double>(line->count);
  const double meanY = line->intercept + line->slope * line->meanX;
  const double spread =
      line->residualSd / std::fabs(line->slope) *
      std::sqrt(1 / n + meanY * meanY /
                            (line->slope * line->slope * line->sumSquaresX));
  if (!std::isfinite(crossing) || !std::isfinite(spread)) {
    gran.reason = "the Gran line does not meet zero";
    return gran;
  }
  gran.value = Estimate{crossing, spread};
  return gran;
}

}  // namespace

double EstimatedNoisePh(const std::vector<TitrationPoint>& points,
                        double steepPhPerMl) {
  const auto steep = [&](std::size_t left) {
    const double width = points[left + 1].volumeMl - points[left].volumeMl;
    return !(width > 0) ||
           std::fabs(points[left + 1].ph - points[left].ph) / width >=
               steepPhPerMl;
  };
  std::vector<double> distances;
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    // Around a jump the curve bends far more than the readings scatter.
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
  // Steepness in the curve's own direction: a base titrated with acid falls.
  const double direction = points.back().ph >= points.front().ph ? 1 : -1;
  std::vector<double> slopes, middles, widths;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const double width = points[i + 1].volumeMl - points[i].volumeMl;
    if (!(width > 0)) return found;
    slopes.push_back(direction * (points[i + 1].ph - points[i].ph) / width);
    middles.push_back((points[i].volumeMl + points[i + 1].volumeMl) / 2);
    widths.push_back(width);
  }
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
    const double prominence = slopes[i] - std::max(leftLow, rightLow);
    // Noise alone makes peaks of a few times a slope's own noise.
    const double noiseFloor = 5 * std::sqrt(2.0) * noisePh / widths[i];
    if (slopes[i] < thresholdPhPerMl ||
        prominence < std::max(thresholdPhPerMl, noiseFloor)) {
      continue;
    }
    const double volume = PeakVolume(middles, slopes, widths, i);
    found.push_back(
        {volume, InterpolatedPh(points, volume).value_or(points[i].ph),
         PeakUncertainty(middles, slopes, widths, i, noisePh), slopes[i]});
  }
  return found;
}

TitrationEvaluation EvaluateTitration(const std::vector<TitrationPoint>& points,
                                      const TitrationConditions& conditions) {
  TitrationEvaluation evaluation;
  evaluation.noisePh = EstimatedNoisePh(points, conditions.thresholdPhPerMl);
  evaluation.equivalences =
      FindEquivalences(points, conditions.thresholdPhPerMl, evaluation.noisePh);
  const bool given = conditions.titrantMolar && conditions.sampleMl;
  if (evaluation.equivalences.empty()) {
    const std::string none = points.size() < 4
                                 ? "fewer than 4 points"
                                 : "no equivalence point was recognised";
    evaluation.pKa.reason = none;
    evaluation.granEquivalenceMl.reason = none;
    evaluation.concentrationMolar.reason = none;
  } else {
    const FoundEquivalence& first = evaluation.equivalences.front();
    evaluation.halfEquivalencePh = InterpolatedPh(points, first.volumeMl / 2);
    evaluation.pKa = PKaFromHalfEquivalence(points, first, evaluation.noisePh);
    evaluation.granEquivalenceMl = GranEquivalence(
        points, first, evaluation.pKa.value.has_value(), conditions.sampleMl);
    if (given) {
      const double molar =
          *conditions.titrantMolar * first.volumeMl / *conditions.sampleMl;
      evaluation.concentrationMolar.value =
          Estimate{molar, molar * first.uncertaintyMl / first.volumeMl};
    } else {
      evaluation.concentrationMolar.reason =
          "needs the titrant's concentration and the sample's volume "
          "(--titrant, --sample)";
    }
  }
  if (given) {
    evaluation.fit =
        FitTitrationCurve(points, evaluation.equivalences,
                          *conditions.titrantMolar, *conditions.sampleMl);
  } else {
    evaluation.fit.reason =
        "needs the titrant's concentration and the sample's volume "
        "(--titrant, --sample)";
  }
  return evaluation;
}
