#include "lab/analysis/parallel_tangents.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The jump is the run of intervals around the end point at least this share
// of the steepest one: what a student sees as the near-vertical part of the
// curve, where no ruler is laid.
constexpr double kJumpShareOfPeak = 0.25;
// The bends on either side reach this share of the end point's volume away
// from it: the curved part before the jump (the buffer's end) and after it
// (the excess titrant's start), where a student lays the ruler.
constexpr double kBendShareOfVolume = 0.15;
constexpr std::size_t kLeastBendPoints = 2;

double IntervalSlope(const std::vector<TitrationPoint>& points, std::size_t i) {
  return (points[i + 1].ph - points[i].ph) /
         (points[i + 1].volumeMl - points[i].volumeMl);
}

// The interval holding `volumeMl`, or the last one before it.
std::size_t IntervalAt(const std::vector<TitrationPoint>& points,
                       double volumeMl) {
  std::size_t i = 0;
  while (i + 2 < points.size() && points[i + 1].volumeMl <= volumeMl) ++i;
  return i;
}

// The common slope of two lines through two groups of points, by least
// squares with an intercept each: the slope of the points about their own
// group's mean.
std::optional<double> CommonSlope(const std::vector<TitrationPoint>& before,
                                  const std::vector<TitrationPoint>& after) {
  double sxy = 0, sxx = 0;
  for (const std::vector<TitrationPoint>* group : {&before, &after}) {
    double meanV = 0, meanPh = 0;
    for (const TitrationPoint& point : *group) {
      meanV += point.volumeMl;
      meanPh += point.ph;
    }
    meanV /= static_cast<double>(group->size());
    meanPh /= static_cast<double>(group->size());
    for (const TitrationPoint& point : *group) {
      sxy += (point.volumeMl - meanV) * (point.ph - meanPh);
      sxx += (point.volumeMl - meanV) * (point.volumeMl - meanV);
    }
  }
  if (!(sxx > 0)) return std::nullopt;
  return sxy / sxx;
}

}  // namespace

// The rule, as a student draws it: the jump is where the curve is at least a
// quarter as steep as at its steepest; the bends are the points within 15 %
// of the end point's volume on either side of it, the jump's own ends
// included. One slope is fitted to both bends by least squares, and each
// tangent is that line moved to touch its bend: under the curve before the
// jump (which bends upward there), over it after (which bends over). The
// middle line lies half-way between them, and where it crosses the curve,
// between the two bends, is the end point.
Reasoned<ParallelTangents> ParallelTangentsAt(
    const std::vector<TitrationPoint>& points, double equivalenceMl) {
  Reasoned<ParallelTangents> result;
  if (points.size() < 2 * kLeastBendPoints + 1) {
    result.reason = MakeReason(
        "tangents-few-points", "too few points for two tangents",
        {{"least_points", static_cast<double>(2 * kLeastBendPoints + 1)}});
    return result;
  }
  // The steepest interval near the end point, and the jump around it.
  std::size_t peak = IntervalAt(points, equivalenceMl);
  const std::size_t at = peak;
  if (at > 0 && IntervalSlope(points, at - 1) > IntervalSlope(points, peak)) {
    peak = at - 1;
  }
  if (at + 2 < points.size() &&
      IntervalSlope(points, at + 1) > IntervalSlope(points, peak)) {
    peak = at + 1;
  }
  const double peakSlope = IntervalSlope(points, peak);
  std::size_t first = peak, last = peak;
  while (first > 0 &&
         IntervalSlope(points, first - 1) >= kJumpShareOfPeak * peakSlope) {
    --first;
  }
  while (last + 2 < points.size() &&
         IntervalSlope(points, last + 1) >= kJumpShareOfPeak * peakSlope) {
    ++last;
  }
  const double jumpFromMl = points[first].volumeMl;
  const double jumpToMl = points[last + 1].volumeMl;
  const double reach = kBendShareOfVolume * equivalenceMl;
  std::vector<TitrationPoint> before, after;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i <= first && points[i].volumeMl >= equivalenceMl - reach) {
      before.push_back(points[i]);
    }
    if (i >= last + 1 && points[i].volumeMl <= equivalenceMl + reach) {
      after.push_back(points[i]);
    }
  }
  const auto few = [&](const char* side, double from, double to) {
    return MakeReason(
        "tangents-few-bend-points",
        fmt::format("too few points on the bend {} the jump ({} are needed "
                    "between {:.2f} and {:.2f} mL)",
                    side, kLeastBendPoints, from, to),
        {{"side", std::string(side)},
         {"least_points", static_cast<double>(kLeastBendPoints)},
         {"from_ml", from},
         {"to_ml", to}});
  };
  if (before.size() < kLeastBendPoints) {
    result.reason = few("before", equivalenceMl - reach, jumpFromMl);
    return result;
  }
  if (after.size() < kLeastBendPoints) {
    result.reason = few("after", jumpToMl, equivalenceMl + reach);
    return result;
  }
  const std::optional<double> slope = CommonSlope(before, after);
  if (!slope) {
    result.reason = MakeReason("tangents-one-volume",
                               "the bends' points lie at one volume each");
    return result;
  }
  ParallelTangents tangents;
  tangents.slopePhPerMl = *slope;
  tangents.interceptBefore = std::numeric_limits<double>::max();
  for (const TitrationPoint& point : before) {
    tangents.interceptBefore =
        std::min(tangents.interceptBefore, point.ph - *slope * point.volumeMl);
  }
  tangents.interceptAfter = std::numeric_limits<double>::lowest();
  for (const TitrationPoint& point : after) {
    tangents.interceptAfter =
        std::max(tangents.interceptAfter, point.ph - *slope * point.volumeMl);
  }
  if (!(tangents.interceptAfter > tangents.interceptBefore)) {
    result.reason = MakeReason(
        "tangents-not-apart",
        "the tangent after the jump does not lie above the one before it");
    return result;
  }
  tangents.interceptMiddle =
      (tangents.interceptBefore + tangents.interceptAfter) / 2;
  tangents.beforeFromMl = before.front().volumeMl;
  tangents.beforeToMl = before.back().volumeMl;
  tangents.afterFromMl = after.front().volumeMl;
  tangents.afterToMl = after.back().volumeMl;
  // Where the middle line crosses the curve between the bends, linear
  // between the points; the crossing nearest the derivative's end point.
  const auto above = [&](std::size_t i) {
    return points[i].ph -
           (tangents.interceptMiddle + *slope * points[i].volumeMl);
  };
  std::optional<double> crossing;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    if (points[i].volumeMl < tangents.beforeToMl ||
        points[i + 1].volumeMl > tangents.afterFromMl) {
      continue;
    }
    const double a = above(i), b = above(i + 1);
    if (!(a <= 0 && b > 0)) continue;
    const double v =
        points[i].volumeMl +
        a / (a - b) * (points[i + 1].volumeMl - points[i].volumeMl);
    if (!crossing ||
        std::fabs(v - equivalenceMl) < std::fabs(*crossing - equivalenceMl)) {
      crossing = v;
    }
  }
  if (!crossing) {
    result.reason =
        MakeReason("tangents-no-crossing",
                   "the middle line does not cross the curve in the jump");
    return result;
  }
  tangents.volumeMl = *crossing;
  tangents.ph = tangents.interceptMiddle + *slope * *crossing;
  result.value = tangents;
  return result;
}
