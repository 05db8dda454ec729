#pragma once
// The uncertainty of a titration's concentration as metrology teaches it:
// each source's standard uncertainty, its share of the concentration's,
// combined in quadrature, and expanded with a coverage factor. The sources
// are the end point read from the curve, the burette, the titrant's
// concentration and the sample's volume, each stated with how it was
// taken, so that a student can copy the budget and defend it.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The coverage factor of the expanded uncertainty: about 95 % for a normal
// distribution.
inline constexpr double kCoverageFactor = 2;

// What the class states about its glassware and its titrant, beside the
// curve. Unset values take the defaults below, and the budget says so.
struct UncertaintySources {
  // The burette's tolerance, +/- mL, taken as a rectangular distribution
  // (standard uncertainty tolerance / sqrt(3)). Default: a class A 50 mL
  // burette's 0.05 mL.
  std::optional<double> buretteToleranceMl;
  // The titrant's concentration's standard uncertainty, mol/L. Default:
  // 0.2 % of the titrant's concentration.
  std::optional<double> titrantUncertaintyMolar;
  // The sample pipette's tolerance, +/- mL, rectangular. Default: that of a
  // class A pipette of the sample's volume.
  std::optional<double> sampleToleranceMl;
};

// One line of the budget.
struct BudgetContribution {
  std::string source;  // "end point", "burette", "titrant", "sample"
  // The source's own standard uncertainty, in its unit ("mL", "mol/L").
  double standardUncertainty = 0;
  std::string unit;
  // Its share of the concentration's standard uncertainty: |dc/dx| u(x),
  // mol/L.
  double contributionMolar = 0;
  // How it was taken, as a student writes it ("class A 50 mL burette,
  // +/- 0.05 mL, rectangular: 0.05 / sqrt(3)"; "stated"; "default").
  std::string how;
};

struct ConcentrationBudget {
  double valueMolar = 0;
  double combinedMolar = 0;  // the combined standard uncertainty
  double coverageFactor = kCoverageFactor;
  double expandedMolar = 0;  // coverageFactor * combinedMolar
  std::vector<BudgetContribution> contributions;  // in the order above
  std::size_t largest = 0;  // the index of the largest contribution
};

// The budget of c = titrant * endPoint / (protons * sample).
ConcentrationBudget BudgetOfConcentration(double titrantMolar, double sampleMl,
                                          std::size_t protons,
                                          double endPointMl,
                                          double endPointUncertaintyMl,
                                          const UncertaintySources& sources);

// A class A pipette's tolerance for a volume, +/- mL (ISO 648); none for a
// volume no class A pipette measures in one delivery.
std::optional<double> PipetteToleranceMl(double sampleMl);

// How a result compares with the value expected (the bottle's label):
// |c - C| / u(c), which agrees at most 2.
struct Comparison {
  double expectedMolar = 0;
  double normalisedDeviation = 0;
  bool agrees = false;
};

Comparison CompareWithExpected(const ConcentrationBudget& budget,
                               double expectedMolar);
