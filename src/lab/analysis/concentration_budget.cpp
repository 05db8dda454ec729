#include "lab/analysis/concentration_budget.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// A class A 50 mL burette's tolerance (ISO 385), +/- mL.
constexpr double kClassABuretteToleranceMl = 0.05;
constexpr double kClassABuretteMl = 50;
// The titrant's standard uncertainty when the class does not state it: what
// a standardised or commercial volumetric solution is sold with.
constexpr double kDefaultTitrantRelative = 0.002;

// Class A one-mark pipettes (ISO 648): nominal volume and tolerance, mL.
struct Pipette {
  double volumeMl;
  double toleranceMl;
};
constexpr std::array<Pipette, 13> kClassAPipettes = {{{0.5, 0.005},
                                                      {1, 0.008},
                                                      {2, 0.010},
                                                      {3, 0.010},
                                                      {4, 0.015},
                                                      {5, 0.015},
                                                      {10, 0.020},
                                                      {15, 0.030},
                                                      {20, 0.030},
                                                      {25, 0.030},
                                                      {50, 0.050},
                                                      {100, 0.080},
                                                      {200, 0.100}}};

// A tolerance +/- a read as a rectangular distribution: every value within
// it as likely, standard uncertainty a / sqrt(3).
double Rectangular(double toleranceMl) { return toleranceMl / std::sqrt(3.0); }

BudgetContribution BuretteLine(double relativeSensitivity,
                               const UncertaintySources& sources) {
  const double tolerance =
      sources.buretteToleranceMl.value_or(kClassABuretteToleranceMl);
  const double u = Rectangular(tolerance);
  const std::string how =
      sources.buretteToleranceMl
          ? fmt::format(
                "stated tolerance +/- {:g} mL, rectangular: {:g} / "
                "sqrt(3)",
                tolerance, tolerance)
          : fmt::format(
                "default: a class A {:g} mL burette, +/- {:g} mL, "
                "rectangular: {:g} / sqrt(3)",
                kClassABuretteMl, tolerance, tolerance);
  return {"burette", u, "mL", relativeSensitivity * u, how};
}

BudgetContribution TitrantLine(double titrantMolar, double valueMolar,
                               const UncertaintySources& sources) {
  const double u = sources.titrantUncertaintyMolar.value_or(
      kDefaultTitrantRelative * titrantMolar);
  const std::string how =
      sources.titrantUncertaintyMolar
          ? std::string("stated, standard")
          : fmt::format("default: {:g} % of {:g} mol/L, standard",
                        kDefaultTitrantRelative * 100, titrantMolar);
  return {"titrant", u, "mol/L", valueMolar / titrantMolar * u, how};
}

// The sample's volume: the stated tolerance, else the class A pipette of
// that volume; a volume no pipette delivers in one go is taken as measured
// with the burette, one filling per 50 mL, whose tolerances add in
// quadrature.
BudgetContribution SampleLine(double sampleMl, double valueMolar,
                              const UncertaintySources& sources) {
  double u = 0;
  std::string how;
  if (sources.sampleToleranceMl) {
    u = Rectangular(*sources.sampleToleranceMl);
    how = fmt::format(
        "stated tolerance +/- {:g} mL, rectangular: {:g} / "
        "sqrt(3)",
        *sources.sampleToleranceMl, *sources.sampleToleranceMl);
  } else if (const std::optional<double> pipette =
                 PipetteToleranceMl(sampleMl)) {
    u = Rectangular(*pipette);
    how = fmt::format(
        "default: a class A {:g} mL pipette (ISO 648), +/- "
        "{:g} mL, rectangular: {:g} / sqrt(3)",
        sampleMl, *pipette, *pipette);
  } else {
    const double tolerance =
        sources.buretteToleranceMl.value_or(kClassABuretteToleranceMl);
    const double fillings = std::ceil(sampleMl / kClassABuretteMl);
    u = Rectangular(tolerance) * std::sqrt(fillings);
    how = fillings > 1 ? fmt::format(
                             "default: no class A pipette delivers {:g} mL, "
                             "so taken as measured with the burette in {:g} "
                             "fillings, +/- {:g} mL each, rectangular: {:g} / "
                             "sqrt(3) * sqrt({:g})",
                             sampleMl, fillings, tolerance, tolerance, fillings)
                       : fmt::format(
                             "default: no class A pipette delivers {:g} mL, "
                             "so taken as measured with the burette, +/- {:g} "
                             "mL, rectangular: {:g} / sqrt(3)",
                             sampleMl, tolerance, tolerance);
  }
  return {"sample", u, "mL", valueMolar / sampleMl * u, how};
}

}  // namespace

std::optional<double> PipetteToleranceMl(double sampleMl) {
  for (const Pipette& pipette : kClassAPipettes) {
    if (std::fabs(sampleMl - pipette.volumeMl) <= 1e-9 * pipette.volumeMl) {
      return pipette.toleranceMl;
    }
  }
  return std::nullopt;
}

ConcentrationBudget BudgetOfConcentration(double titrantMolar, double sampleMl,
                                          std::size_t protons,
                                          double endPointMl,
                                          double endPointUncertaintyMl,
                                          const UncertaintySources& sources) {
  ConcentrationBudget budget;
  budget.valueMolar =
      titrantMolar * endPointMl / (static_cast<double>(protons) * sampleMl);
  // c = T V / (p S): each sensitivity is c over its variable, so each
  // source's share is c times its relative uncertainty.
  const double perMl = budget.valueMolar / endPointMl;
  budget.contributions.push_back(
      {"end point", endPointUncertaintyMl, "mL", perMl * endPointUncertaintyMl,
       "from the curve: the spread of the end point between its points and "
       "the readings' scatter"});
  budget.contributions.push_back(BuretteLine(perMl, sources));
  budget.contributions.push_back(
      TitrantLine(titrantMolar, budget.valueMolar, sources));
  budget.contributions.push_back(
      SampleLine(sampleMl, budget.valueMolar, sources));
  double sumSquares = 0;
  for (const BudgetContribution& line : budget.contributions) {
    sumSquares += line.contributionMolar * line.contributionMolar;
  }
  budget.combinedMolar = std::sqrt(sumSquares);
  budget.expandedMolar = budget.coverageFactor * budget.combinedMolar;
  budget.largest = static_cast<std::size_t>(
      std::max_element(
          budget.contributions.begin(), budget.contributions.end(),
          [](const BudgetContribution& a, const BudgetContribution& b) {
            return a.contributionMolar < b.contributionMolar;
          }) -
      budget.contributions.begin());
  return budget;
}

Comparison CompareWithExpected(const ConcentrationBudget& budget,
                               double expectedMolar) {
  Comparison comparison;
  comparison.expectedMolar = expectedMolar;
  const double deviation = std::fabs(budget.valueMolar - expectedMolar);
  // The burette's share alone keeps the combined uncertainty above 0; a
  // budget without any is compared exactly.
  comparison.normalisedDeviation = budget.combinedMolar > 0
                                       ? deviation / budget.combinedMolar
                                       : (deviation > 0 ? 1e9 : 0);
  // At most 2, as the figures are written: a deviation of 2 u(c) in
  // decimals is not refused for the last bit of its binary form.
  comparison.agrees = comparison.normalisedDeviation <= 2 * (1 + 1e-9);
  return comparison;
}
