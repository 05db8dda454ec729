#include "lab/analysis/monte_carlo.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

namespace {

// The draws of one source: each a function of the random engine.
struct Draws {
  std::normal_distribution<double> reading;  // per pH reading
  std::uniform_real_distribution<double> burette;
  std::normal_distribution<double> titrant;
  std::uniform_real_distribution<double> sample;
};

// The shortest interval that holds 95 % of the sorted values.
void ShortestCoverage(const std::vector<double>& sorted, double& low,
                      double& high) {
  const std::size_t n = sorted.size();
  const std::size_t span = std::min(
      n - 1,
      static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(n))) - 1);
  low = sorted.front();
  high = sorted.back();
  for (std::size_t i = 0; i + span < n; ++i) {
    if (sorted[i + span] - sorted[i] < high - low) {
      low = sorted[i];
      high = sorted[i + span];
    }
  }
}

}  // namespace

MonteCarloResult MonteCarloConcentration(
    const std::vector<TitrationPoint>& points,
    const TitrationConditions& conditions, std::size_t draws,
    std::uint64_t seed) {
  if (draws < kLeastMonteCarloDraws || draws > kMostMonteCarloDraws) {
    throw std::invalid_argument(
        "the number of Monte Carlo draws is out of "
        "range");
  }
  MonteCarloResult result;
  result.draws = draws;
  const TitrationEvaluation base = EvaluateTitration(points, conditions);
  if (!base.concentration.value) {
    result.failed = draws;
    return result;
  }
  const ConcentrationEstimate& found = *base.concentration.value;
  const double endMl = found.budget.valueMolar *
                       static_cast<double>(found.protons) *
                       *conditions.sampleMl / *conditions.titrantMolar;
  const std::vector<BudgetContribution>& lines = found.budget.contributions;
  // The budget's sources in its order: end point, burette, titrant, sample.
  // Each rectangular source is drawn over its half-width, sqrt(3) times its
  // standard uncertainty.
  const double buretteHalfMl = lines[1].standardUncertainty * std::sqrt(3.0);
  const double sampleHalfMl = lines[3].standardUncertainty * std::sqrt(3.0);
  Draws from{
      std::normal_distribution<double>(0, 1),
      std::uniform_real_distribution<double>(-buretteHalfMl, buretteHalfMl),
      std::normal_distribution<double>(0, lines[2].standardUncertainty),
      std::uniform_real_distribution<double>(-sampleHalfMl, sampleHalfMl)};
  std::mt19937_64 engine(seed);
  // The analysis of each draw looks for the end point again; the fit, which
  // only tells the protons, is not redone: they are the record's own.
  TitrationConditions drawn = conditions;
  drawn.titrantMolar.reset();
  drawn.sampleMl.reset();
  drawn.expectedMolar.reset();
  std::vector<TitrationPoint> varied = points;
  result.concentrations.reserve(draws);
  for (std::size_t k = 0; k < draws; ++k) {
    // The burette's error grows with the volume delivered: it is drawn at
    // the end point and the other volumes are scaled with it.
    const double scale = 1 + from.burette(engine) / endMl;
    for (std::size_t i = 0; i < points.size(); ++i) {
      varied[i].volumeMl = points[i].volumeMl * scale;
      varied[i].ph = points[i].ph + base.noisePh * from.reading(engine);
    }
    const double titrant = *conditions.titrantMolar + from.titrant(engine);
    const double sample = *conditions.sampleMl + from.sample(engine);
    const TitrationEvaluation evaluation = EvaluateTitration(varied, drawn);
    if (evaluation.equivalences.empty()) {
      ++result.failed;
      continue;
    }
    result.concentrations.push_back(
        titrant * evaluation.equivalences.front().volumeMl /
        (static_cast<double>(found.protons) * sample));
  }
  const std::vector<double>& values = result.concentrations;
  if (values.size() < 2) return result;
  double sum = 0;
  for (const double value : values) sum += value;
  result.meanMolar = sum / static_cast<double>(values.size());
  double squares = 0;
  for (const double value : values) {
    squares += (value - result.meanMolar) * (value - result.meanMolar);
  }
  result.standardDeviationMolar =
      std::sqrt(squares / static_cast<double>(values.size() - 1));
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  ShortestCoverage(sorted, result.lowMolar, result.highMolar);
  return result;
}
