#pragma once
// What a student is asked for from a recorded titration of an acid with a
// strong base: the equivalence points with their uncertainty, the pKa where
// the curve shows a buffer region, a Gran evaluation as a second estimate of
// the first equivalence volume, the analyte's concentration, and a fit of
// the whole curve to the chemistry. Every figure says how it was found or,
// where it cannot be had, why. Pure functions over the recorded points.

#include <optional>
#include <string>
#include <vector>

#include "lab/titration_analysis.h"

struct TitrationConditions {
  std::optional<double> titrantMolar;  // the base's concentration
  std::optional<double> sampleMl;      // the acid sample's volume
  // An equivalence point is recognised where dpH/dV rises to a peak at
  // least this high and this far above the curve on either side (pH/mL).
  double thresholdPhPerMl = 0.5;
};

// A figure with its standard uncertainty.
struct Estimate {
  double value = 0;
  double uncertainty = 0;
};

// A figure, or the reason there is none.
template <typename T>
struct Reasoned {
  std::optional<T> value;
  std::string reason;  // why there is no value
};

struct FoundEquivalence {
  double volumeMl;
  double ph;
  double uncertaintyMl;
  double peakSlope;  // dpH/dV at the peak, pH/mL
};

struct CurveFit {
  bool strongAcid = false;      // no pKa within the curve's reach
  std::vector<Estimate> pKas;   // one per proton of a weak acid
  Estimate concentrationMolar;  // the analyte's
  double residualRmsPh = 0;     // of the measured pH about the fit
  std::size_t iterations = 0;
};

struct TitrationEvaluation {
  std::vector<FoundEquivalence> equivalences;  // by volume
  double noisePh = 0;  // the readings' scatter, estimated from the curve
  // At half the first equivalence volume; a pKa only with a buffer region.
  std::optional<double> halfEquivalencePh;
  Reasoned<Estimate> pKa;
  Reasoned<Estimate> granEquivalenceMl;
  Reasoned<Estimate> concentrationMolar;
  Reasoned<CurveFit> fit;
};

// Points in order of rising volume.
TitrationEvaluation EvaluateTitration(const std::vector<TitrationPoint>& points,
                                      const TitrationConditions& conditions);

// The equivalence points alone, recognised by the threshold: the peaks of
// dpH/dV between successive points, each refined by a parabola through the
// slopes around it.
std::vector<FoundEquivalence> FindEquivalences(
    const std::vector<TitrationPoint>& points, double thresholdPhPerMl,
    double noisePh);

// The scatter of the pH readings: the robust spread of each point's
// distance from the line through its neighbours, where the curve is flatter
// than `steepPhPerMl` on both sides. 0 with fewer than five such points.
double EstimatedNoisePh(const std::vector<TitrationPoint>& points,
                        double steepPhPerMl);

// The fit of the whole curve to the charge balance of a strong acid or an
// acid of one to three protons titrated with the base, the model with the
// best Bayesian information criterion; needs the titrant and the sample.
Reasoned<CurveFit> FitTitrationCurve(
    const std::vector<TitrationPoint>& points,
    const std::vector<FoundEquivalence>& equivalences, double titrantMolar,
    double sampleMl);
