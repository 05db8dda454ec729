#pragma once
// A titration curve's points and what every analysis of them shares: the pH
// between points and the slope at each. Pure functions over the recorded
// points; the evaluation (titration_evaluation.h) builds on them.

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

// dpH/dV at each point by central differences; the first and the last
// point, which have no neighbour on one side, get none.
std::vector<std::optional<double>> PhSlopes(
    const std::vector<TitrationPoint>& points);
