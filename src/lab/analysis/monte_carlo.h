#pragma once
// A Monte Carlo evaluation of the concentration's uncertainty: the sources
// of the budget are drawn (the readings' scatter, the burette, the titrant,
// the sample) and the whole analysis is done again for each draw. Its
// spread checks the budget's combined uncertainty, which it should match
// within its own spread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lab/analysis/concentration_budget.h"
#include "lab/analysis/titration_analysis.h"
#include "lab/analysis/titration_evaluation.h"

struct MonteCarloResult {
  std::size_t draws = 0;   // asked for
  std::size_t failed = 0;  // draws in which no concentration was found
  double meanMolar = 0;
  double standardDeviationMolar = 0;
  // The shortest interval holding 95 % of the concentrations.
  double lowMolar = 0, highMolar = 0;
  std::vector<double> concentrations;  // each draw's, for a histogram
};

// The draws a Monte Carlo evaluation takes: fewer leave its standard
// deviation uncertain by more than 7 %; more take minutes and hold more
// concentrations than any histogram needs.
inline constexpr std::size_t kLeastMonteCarloDraws = 100;
inline constexpr std::size_t kMostMonteCarloDraws = 100000;

// Draws `draws` times from the sources, with a fixed seed so that a report
// is the same each time it is made.
MonteCarloResult MonteCarloConcentration(
    const std::vector<TitrationPoint>& points,
    const TitrationConditions& conditions, std::size_t draws,
    std::uint64_t seed = 1);
// The draws must lie within [kLeastMonteCarloDraws, kMostMonteCarloDraws]
// (std::invalid_argument otherwise); without a concentration (no end point,
// or no titrant or sample) every draw fails.
