#pragma once
// What a titration curve tells: its equivalence points and the pH at half
// the first one. Pure functions over the recorded points.

#include <optional>
#include <vector>

struct TitrationPoint {
  double volumeMl;
  double ph;
};

struct EquivalencePoint {
  double volumeMl;
  double ph;
};

struct TitrationResult {
  std::vector<EquivalencePoint> equivalences;  // by volume
  std::optional<double> halfEquivalencePh;     // at half the first one
};

// Points in order of rising volume. The equivalence points are the maxima of
// |dpH/dV| by central differences, each refined to the zero of the second
// derivative between its neighbours. None with fewer than 4 points or
// without a clear inflection.
TitrationResult AnalyseTitration(const std::vector<TitrationPoint>& points);

// The pH at `volumeMl`, linear between the neighbouring points; none outside
// the recorded volumes.
std::optional<double> InterpolatedPh(const std::vector<TitrationPoint>& points,
                                     double volumeMl);

// dpH/dV at each point by central differences; the first and the last
// point, which have no neighbour on one side, get none.
std::vector<std::optional<double>> PhSlopes(
    const std::vector<TitrationPoint>& points);
