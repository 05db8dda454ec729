#include "titration_analysis.h"

#include <algorithm>
#include <cmath>
#include <numeric>

std::vector<std::optional<double>> PhSlopes(
    const std::vector<TitrationPoint>& points) {
  std::vector<std::optional<double>> slopes(points.size());
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    const double run = points[i + 1].volumeMl - points[i - 1].volumeMl;
    if (run > 0) {
      slopes[i] = std::fabs(points[i + 1].ph - points[i - 1].ph) / run;
    }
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

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle]
                                : (values[middle - 1] + values[middle]) / 2;
}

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

LineValue LineAt(const Line& line, double x) {
  const double n = static_cast<double>(line.count);
  const double spread =
      line.residualSd *
      std::sqrt(1 / n + (x - line.meanX) * (x - line.meanX) / line.sumSquaresX);
  return {line.intercept + line.slope * x, spread};
}

std::optional<LineValue> LineZero(const Line& line) {
  if (!(std::fabs(line.slope) > 0)) return std::nullopt;
  const double crossing = -line.intercept / line.slope;
  const double n = static_cast<double>(line.count);
  const double meanY = line.intercept + line.slope * line.meanX;
  const double spread =
      line.residualSd / std::fabs(line.slope) *
      std::sqrt(1 / n +
                meanY * meanY / (line.slope * line.slope * line.sumSquaresX));
  if (!std::isfinite(crossing) || !std::isfinite(spread)) return std::nullopt;
  return LineValue{crossing, spread};
}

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
