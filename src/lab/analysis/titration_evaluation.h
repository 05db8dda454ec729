#pragma once
// What a student is asked for from a recorded titration, of an acid with a
// strong base or of a base with a strong acid: the end points with their
// uncertainty, the pKa where the curve shows one proton's buffer region, a
// Gran evaluation as a second estimate of the first end point, the
// sample's concentration with the protons it assumes, and a fit of the
// whole curve to the chemistry. Every figure says how it was found or,
// where it cannot be had, why: a figure that could mislead is not given.
// Pure functions over the recorded points.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lab/analysis/concentration_budget.h"
#include "lab/analysis/figures.h"
#include "lab/analysis/parallel_tangents.h"
#include "lab/analysis/titration_analysis.h"

struct TitrationConditions {
  std::optional<double> titrantMolar;  // the titrant's concentration
  std::optional<double> sampleMl;      // the sample's volume
  // An end point is recognised where |dpH/dV| rises to a peak at least
  // this high and this far above the curve on either side (pH/mL), and the
  // pH rises across it by far more than the readings scatter.
  double thresholdPhPerMl = 0.5;
  // The glassware's and the titrant's uncertainties, for the budget.
  UncertaintySources sources = {};
  // The concentration the sample should have (the bottle's label), to
  // compare the result with.
  std::optional<double> expectedMolar = {};
  // The draws of a Monte Carlo evaluation of the concentration's
  // uncertainty (monte_carlo.h); 0: none. Its caller runs it: the
  // evaluation itself does not.
  std::size_t monteCarloDraws = 0;
};

// An acid titrated with a strong base (the pH rises) or a base with a
// strong acid (it falls).
enum class Analyte { Acid, Base };

struct FoundEquivalence {
  double volumeMl;
  double ph;
  double uncertaintyMl;
  double peakSlope;  // |dpH/dV| at the peak, pH/mL
  double risePh;     // how far the pH moves across the peak
  // The protons per molecule taken up to this end point, where the fit
  // tells them (2 for a diprotic acid's second, or for its only visible
  // one when the first is too close to it to be seen).
  std::optional<std::size_t> protons;
};

struct CurveFit {
  bool strong = false;          // a strong acid or base: no pKa
  std::vector<Estimate> pKas;   // one per proton of a weak one, rising;
                                // of the conjugate acid for a base
  Estimate concentrationMolar;  // the sample's
  double residualRmsPh = 0;     // of the measured pH about the fit
  std::size_t iterations = 0;
  // The record ends before the fit's last end point: its concentration is
  // extrapolated beyond the points.
  bool extrapolated = false;  // also when the record has no end point
  // The concentration's standard uncertainty with the burette's, the
  // titrant's and the sample's shares of the budget beside the fit's own
  // standard error, which treats the volumes and concentrations as exact;
  // 0 where there is no budget (no end point in the record).
  double concentrationCombinedMolar = 0;
};

// The buffer region before the first end point, as its shape shows it.
enum class BufferRegion {
  Unknown,  // too few points to tell
  None,     // a strong acid or base
  Short,    // a weak one whose pKa lies near the start: no half-way pKa
  OneProton,
  Wider,  // wider than one proton's: end points too close to tell apart
};

struct GranEstimate {
  Estimate volumeMl;
  std::string function;  // which Gran function, in words
};

struct ConcentrationEstimate {
  Estimate molar;           // with the end point's uncertainty alone
  std::size_t protons = 1;  // per molecule, up to the end point used
  bool protonsFromFit = false;
  ConcentrationBudget budget = {};            // every source's
  std::optional<Comparison> comparison = {};  // with conditions.expectedMolar
};

struct TitrationEvaluation {
  Analyte analyte = Analyte::Acid;
  std::vector<FoundEquivalence> equivalences;  // by volume
  double noisePh = 0;  // the readings' scatter, estimated from the curve
  BufferRegion bufferRegion = BufferRegion::Unknown;
  // At half the first end point's volume; a pKa only with one proton's
  // buffer region before the first proton's end point.
  std::optional<double> halfEquivalencePh;
  Reasoned<Estimate> pKa;  // of the conjugate acid for a base
  Reasoned<GranEstimate> gran;
  // The parallel-tangents method at the first end point.
  Reasoned<ParallelTangents> tangents;
  Reasoned<ConcentrationEstimate> concentration;
  Reasoned<CurveFit> fit;
};

// Points in order of rising volume, each volume once.
TitrationEvaluation EvaluateTitration(const std::vector<TitrationPoint>& points,
                                      const TitrationConditions& conditions);

// Whether the curve rises (an acid titrated) or falls (a base).
Analyte AnalyteOf(const std::vector<TitrationPoint>& points);

// "acid" or "base", as every output words the sample.
std::string_view AnalyteWord(Analyte analyte);

// The end points alone, on a rising curve: the peaks of dpH/dV between
// successive points that reach the threshold and across which the pH rises
// by far more than the readings' noise, each refined by a parabola through
// the slopes around it.
std::vector<FoundEquivalence> FindEquivalences(
    const std::vector<TitrationPoint>& points, double thresholdPhPerMl,
    double noisePh);

// The scatter of the pH readings: the robust spread of each point's
// distance from the line through its neighbours, away from the jumps. 0
// with fewer than five such points.
double EstimatedNoisePh(const std::vector<TitrationPoint>& points,
                        double steepPhPerMl);

// The fit of a rising curve to the charge balance of a strong acid or an
// acid of one to three protons titrated with a strong base, the model with
// the best Bayesian information criterion; needs the titrant and the
// sample. A base's curve is fitted as its mirror image (pH to 14 - pH).
Reasoned<CurveFit> FitTitrationCurve(
    const std::vector<TitrationPoint>& points,
    const std::vector<FoundEquivalence>& equivalences, double titrantMolar,
    double sampleMl);
