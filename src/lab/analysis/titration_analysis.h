#pragma once
// A titration curve's points and what every analysis of them shares: the pH
// between points, the steepness at each, and straight lines fitted through
// some of them. Pure functions over the recorded points; the evaluation
// (titration_evaluation.h) builds on them.

#include <cstddef>
#include <optional>
#include <vector>

struct TitrationPoint {
  double volumeMl;
  double ph;
};

// The pH at `volumeMl`, linear between the neighbouring points; none outside
// the recorded volumes.
std::optional<double> InterpolatedPh(const std::vector<TitrationPoint>& points,
                                     double volumeMl);

// |dpH/dV| at each point by central differences: the curve's steepness,
// whichever way it goes (a base titrated with acid falls). The first and
// the last point, which have no neighbour on one side, get none.
std::vector<std::optional<double>> PhSlopes(
    const std::vector<TitrationPoint>& points);

double Median(std::vector<double> values);

// A straight line fitted by least squares, with what its uncertainty needs.
struct Line {
  double intercept = 0, slope = 0;
  double meanX = 0, sumSquaresX = 0;
  double residualSd = 0;  // with n - 2 degrees of freedom; 0 for 2 points
  std::size_t count = 0;
};

// None for fewer than two points or points all at one x.
std::optional<Line> FitLine(const std::vector<double>& x,
                            const std::vector<double>& y);

struct LineValue {
  double value;
  double uncertainty;  // standard
};

// The line's value at x and its standard uncertainty.
LineValue LineAt(const Line& line, double x);

// Where the line meets zero and its standard uncertainty; none for a flat
// line.
std::optional<LineValue> LineZero(const Line& line);

// The points whose volume lies within [from, to], as two columns.
void PointsWithin(const std::vector<TitrationPoint>& points, double from,
                  double to, std::vector<double>& volumes,
                  std::vector<double>& phs);
