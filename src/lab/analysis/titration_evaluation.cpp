#include "lab/analysis/titration_evaluation.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "chemistry/acid_base.h"
#include "lab/analysis/titration_gran.h"

namespace {

// A base titrated with a strong acid is the mirror image of an acid
// titrated with a strong base: pH to pKw - pH turns [OH-] into [H+] and a
// conjugate acid's pKa into the mirror acid's pKw - pKa. Every stage works
// on the rising curve, and the figures are turned back at the end.
std::vector<TitrationPoint> Mirrored(
    const std::vector<TitrationPoint>& points) {
  std::vector<TitrationPoint> mirrored = points;
  for (TitrationPoint& point : mirrored) point.ph = kWaterPKw - point.ph;
  return mirrored;
}

// The buffer region is told by the curve's shape between a fifth and four
// fifths of the way to the end point, as the slope of the pH against
// log10(V / (Ve - V)): one proton's buffer follows Henderson and
// Hasselbalch's equation with a slope of 1 (0.9 for a weak acid as dilute
// as 0.001 mol/L, 0.94 for a pKa of 3), a strong acid's remaining acid
// gives about 0.5 to 0.65 at any concentration, an acid whose pKa lies near
// its start pH (pKa 2 to 2.5, phosphoric acid's first) 0.75 to 0.86, and
// two protons whose end points merge into one 1.5 (pKa 4.2 and 5.6) to 3.
constexpr double kLeastWeakSlope = 0.72;
constexpr double kLeastOneProtonSlope = 0.85;
constexpr double kMostOneProtonSlope = 1.3;
constexpr std::size_t kLeastShapePoints = 4;

BufferRegion BufferRegionOf(const std::vector<TitrationPoint>& rising,
                            double endMl) {
  std::vector<double> shape, phs;
  for (const TitrationPoint& point : rising) {
    if (point.volumeMl < 0.2 * endMl || point.volumeMl > 0.8 * endMl) continue;
    shape.push_back(std::log10(point.volumeMl / (endMl - point.volumeMl)));
    phs.push_back(point.ph);
  }
  if (shape.size() < kLeastShapePoints) return BufferRegion::Unknown;
  const std::optional<Line> line = FitLine(shape, phs);
  if (!line) return BufferRegion::Unknown;
  if (line->slope < kLeastWeakSlope) return BufferRegion::None;
  if (line->slope < kLeastOneProtonSlope) return BufferRegion::Short;
  if (line->slope <= kMostOneProtonSlope) return BufferRegion::OneProton;
  return BufferRegion::Wider;
}

Reason NoPKaReason(BufferRegion region, Analyte analyte) {
  const std::string sample = std::string(AnalyteWord(analyte));
  switch (region) {
    case BufferRegion::None:
      return MakeReason(
          "no-buffer-region",
          "no buffer region before the first end point: a strong " + sample +
              ", whose pH half-way to the end point is no pKa",
          {{"analyte", sample}});
    case BufferRegion::Short:
      return MakeReason(
          "buffer-region-short",
          "the buffer region is cut short: a pKa near the start pH, "
          "which the pH half-way to the end point does not show (the "
          "fit gives it)");
    case BufferRegion::Wider:
      return MakeReason(
          "buffer-region-wider",
          "the buffer region before the first end point found is wider "
          "than one proton's: it is probably the end point of several "
          "protons too close to be seen apart, and the pH half-way is no "
          "pKa (the fit gives them)");
    case BufferRegion::Unknown:
    case BufferRegion::OneProton:
      break;
  }
  return MakeReason(
      "buffer-region-unknown",
      "too few points before the first end point to tell a buffer "
      "region (four are needed between a fifth and four fifths of its "
      "volume)",
      {{"least_points", static_cast<double>(kLeastShapePoints)}});
}

// The pH half-way to the first end point, from the line through the points
// around it, and what the end point's own uncertainty carries over. With
// the titrant and sample known, the free [H+] is taken out of the
// buffer's ratio, which matters for a dilute acid.
Reasoned<Estimate> PKaFromHalfEquivalence(
    const std::vector<TitrationPoint>& rising, const FoundEquivalence& first,
    double noisePh, const TitrationConditions& conditions) {
  Reasoned<Estimate> pKa;
  const double v = first.volumeMl;
  std::vector<double> nearV, nearPh;
  PointsWithin(rising, 0.35 * v, 0.65 * v, nearV, nearPh);
  std::optional<Line> line = FitLine(nearV, nearPh);
  if (!line) {
    nearV.clear();
    nearPh.clear();
    PointsWithin(rising, 0.25 * v, 0.75 * v, nearV, nearPh);
    line = FitLine(nearV, nearPh);
  }
  if (!line) {
    pKa.reason = MakeReason(
        "few-half-way-points",
        "too few points around half the first end point's volume (two are "
        "needed between a quarter and three quarters of it)",
        {{"least_points", 2.0}});
    return pKa;
  }
  const LineValue half = LineAt(*line, v / 2);
  double value = half.value;
  if (conditions.titrantMolar && conditions.sampleMl) {
    const double salt =
        *conditions.titrantMolar * (v / 2) / (*conditions.sampleMl + v / 2);
    const double free = std::pow(10.0, -half.value);
    if (!(salt > free)) {
      pKa.reason = MakeReason(
          "too-dilute",
          "the acid is too dilute for its buffer: half-way to the end "
          "point it is mostly dissociated");
      return pKa;
    }
    value -= std::log10((salt + free) / (salt - free));
  }
  const double carried = line->slope * first.uncertaintyMl / 2;
  pKa.value =
      Estimate{value, std::sqrt(half.uncertainty * half.uncertainty +
                                carried * carried + noisePh * noisePh / 4)};
  return pKa;
}

// A fit is a result only where it follows the points about as closely as
// they scatter: beyond three times their noise, or 0.1 pH (what an
// electrode's calibration and the ions' activity leave in good work), the
// model is not what was titrated.
constexpr double kFitNoiseRatio = 3;
constexpr double kLeastFitMisfitPh = 0.1;

std::string ModelWords(const CurveFit& fit, Analyte analyte) {
  const std::string sample = std::string(AnalyteWord(analyte));
  if (fit.strong) return "a strong " + sample;
  return "a weak " + sample + " of " + std::to_string(fit.pKas.size()) +
         " proton" + (fit.pKas.size() == 1 ? "" : "s");
}

void RefuseMisfit(Reasoned<CurveFit>& fit, double noisePh, Analyte analyte) {
  if (!fit.value) return;
  const double limit = std::max(kFitNoiseRatio * noisePh, kLeastFitMisfitPh);
  if (fit.value->residualRmsPh <= limit) return;
  char figures[160];
  std::snprintf(figures, sizeof figures,
                "the best, %s, leaves %.2f pH RMS between the points and "
                "the curve, against a scatter of %.3f pH",
                ModelWords(*fit.value, analyte).c_str(),
                fit.value->residualRmsPh, noisePh);
  const CurveFit& best = *fit.value;
  fit.reason = MakeReason(
      "no-model-fits", std::string("no model fits these points: ") + figures,
      {{"model", std::string(best.strong ? "strong " : "weak ") +
                     std::string(AnalyteWord(analyte))},
       {"protons", best.strong ? 1.0 : static_cast<double>(best.pKas.size())},
       {"residual_rms_ph", best.residualRmsPh},
       {"noise_ph", noisePh}});
  fit.value.reset();
}

// The protons per molecule up to each end point found, where the fit's
// model puts an end point within a sixth of the first's volume of it.
void AssignProtons(std::vector<FoundEquivalence>& equivalences,
                   const CurveFit& fit, double titrantMolar, double sampleMl) {
  const double firstMl = fit.concentrationMolar.value * sampleMl / titrantMolar;
  const std::size_t protons = fit.strong ? 1 : fit.pKas.size();
  if (!(firstMl > 0)) return;
  for (FoundEquivalence& point : equivalences) {
    const double multiple = std::round(point.volumeMl / firstMl);
    if (multiple < 1 || multiple > static_cast<double>(protons)) continue;
    if (std::fabs(point.volumeMl - multiple * firstMl) <= firstMl / 6) {
      point.protons = static_cast<std::size_t>(multiple);
    }
  }
}

Reasoned<GranEstimate> GranOfFirst(const std::vector<TitrationPoint>& rising,
                                   const TitrationEvaluation& evaluation,
                                   const TitrationConditions& conditions) {
  Reasoned<GranEstimate> gran;
  const FoundEquivalence& first = evaluation.equivalences.front();
  const std::string sample = std::string(AnalyteWord(evaluation.analyte));
  GranKind kind = GranKind::Weak;
  if (evaluation.fit.value) {
    kind = evaluation.fit.value->strong ? GranKind::Strong : GranKind::Weak;
  } else {
    switch (evaluation.bufferRegion) {
      case BufferRegion::None:
        kind = GranKind::Strong;
        break;
      case BufferRegion::OneProton:
        break;
      case BufferRegion::Short:
        if (!conditions.titrantMolar || !conditions.sampleMl) {
          gran.reason = MakeReason(
              "gran-needs-titrant-and-sample",
              "a " + sample +
                  " whose pKa lies near its start needs the titrant's "
                  "concentration and the sample's volume for its Gran "
                  "function (--titrant, --sample)",
              {{"analyte", sample}});
          return gran;
        }
        break;
      case BufferRegion::Wider:
        gran.reason = NoPKaReason(BufferRegion::Wider, evaluation.analyte);
        return gran;
      case BufferRegion::Unknown:
        gran.reason = MakeReason("gran-function-unknown",
                                 "too few points before the first end point "
                                 "to tell which Gran function fits the " +
                                     sample,
                                 {{"analyte", sample}});
        return gran;
    }
  }
  return GranEquivalence(rising, first, kind, evaluation.analyte, conditions);
}

void Unmirror(TitrationEvaluation& evaluation) {
  for (FoundEquivalence& point : evaluation.equivalences) {
    point.ph = kWaterPKw - point.ph;
  }
  if (evaluation.halfEquivalencePh) {
    *evaluation.halfEquivalencePh = kWaterPKw - *evaluation.halfEquivalencePh;
  }
  if (evaluation.pKa.value) {
    evaluation.pKa.value->value = kWaterPKw - evaluation.pKa.value->value;
  }
  if (evaluation.tangents.value) {
    ParallelTangents& tangents = *evaluation.tangents.value;
    tangents.slopePhPerMl = -tangents.slopePhPerMl;
    tangents.interceptBefore = kWaterPKw - tangents.interceptBefore;
    tangents.interceptAfter = kWaterPKw - tangents.interceptAfter;
    tangents.interceptMiddle = kWaterPKw - tangents.interceptMiddle;
    tangents.ph = kWaterPKw - tangents.ph;
  }
  if (evaluation.fit.value) {
    std::vector<Estimate>& pKas = evaluation.fit.value->pKas;
    for (Estimate& pKa : pKas) pKa.value = kWaterPKw - pKa.value;
    std::reverse(pKas.begin(), pKas.end());
  }
}

}  // namespace

std::string_view AnalyteWord(Analyte analyte) {
  return analyte == Analyte::Acid ? "acid" : "base";
}

Analyte AnalyteOf(const std::vector<TitrationPoint>& points) {
  if (points.size() < 2) return Analyte::Acid;
  // The ends of the curve, each from two readings, so that one reading's
  // noise on a flat record does not decide.
  const std::size_t n = points.size();
  const double start = points[0].ph + points[n > 3 ? 1 : 0].ph;
  const double end = points[n - 1].ph + points[n > 3 ? n - 2 : n - 1].ph;
  return end >= start ? Analyte::Acid : Analyte::Base;
}

TitrationEvaluation EvaluateTitration(const std::vector<TitrationPoint>& points,
                                      const TitrationConditions& conditions) {
  TitrationEvaluation evaluation;
  evaluation.analyte = AnalyteOf(points);
  const std::vector<TitrationPoint> rising =
      evaluation.analyte == Analyte::Acid ? points : Mirrored(points);
  evaluation.noisePh = EstimatedNoisePh(rising, conditions.thresholdPhPerMl);
  evaluation.equivalences =
      FindEquivalences(rising, conditions.thresholdPhPerMl, evaluation.noisePh);
  const bool given = conditions.titrantMolar && conditions.sampleMl;
  const Reason needsBoth =
      MakeReason("needs-titrant-and-sample",
                 "needs the titrant's concentration and the sample's volume "
                 "(--titrant, --sample)");
  if (given) {
    evaluation.fit =
        FitTitrationCurve(rising, evaluation.equivalences,
                          *conditions.titrantMolar, *conditions.sampleMl);
    RefuseMisfit(evaluation.fit, evaluation.noisePh, evaluation.analyte);
    if (evaluation.fit.value) {
      CurveFit& fit = *evaluation.fit.value;
      const double firstMl = fit.concentrationMolar.value *
                             *conditions.sampleMl / *conditions.titrantMolar;
      // Without an end point in the record, the fit's concentration rests
      // on the curve's shape alone, beyond the points.
      fit.extrapolated =
          evaluation.equivalences.empty() || rising.back().volumeMl < firstMl;
      AssignProtons(evaluation.equivalences, *evaluation.fit.value,
                    *conditions.titrantMolar, *conditions.sampleMl);
    }
  } else {
    evaluation.fit.reason = needsBoth;
  }
  if (evaluation.equivalences.empty()) {
    const Reason none =
        points.size() < 4
            ? MakeReason("fewer-points", "fewer than 4 points",
                         {{"least_points", 4.0}})
            : MakeReason("no-end-point", "no end point was recognised");
    evaluation.pKa.reason = none;
    evaluation.gran.reason = none;
    evaluation.concentration.reason = none;
    evaluation.tangents.reason = none;
    if (evaluation.analyte == Analyte::Base) Unmirror(evaluation);
    return evaluation;
  }
  const FoundEquivalence& first = evaluation.equivalences.front();
  const std::size_t firstProtons = first.protons.value_or(1);
  evaluation.halfEquivalencePh = InterpolatedPh(rising, first.volumeMl / 2);
  evaluation.bufferRegion = BufferRegionOf(rising, first.volumeMl);
  if (firstProtons > 1) {
    const std::string notFirst =
        "the first end point found is that of " + std::to_string(firstProtons) +
        " protons (by the fit): the first proton's own is too close to it "
        "to be seen apart";
    const double protons = static_cast<double>(firstProtons);
    evaluation.pKa.reason = MakeReason(
        "first-end-point-several-protons-pka",
        notFirst + ", so the pH half-way is no pKa (the fit gives them)",
        {{"protons", protons}});
    evaluation.gran.reason = MakeReason("first-end-point-several-protons",
                                        notFirst, {{"protons", protons}});
  } else {
    if (evaluation.bufferRegion == BufferRegion::OneProton) {
      evaluation.pKa =
          PKaFromHalfEquivalence(rising, first, evaluation.noisePh, conditions);
    } else {
      evaluation.pKa.reason =
          NoPKaReason(evaluation.bufferRegion, evaluation.analyte);
    }
    evaluation.gran = GranOfFirst(rising, evaluation, conditions);
  }
  evaluation.tangents = ParallelTangentsAt(rising, first.volumeMl);
  if (given) {
    const double molar =
        *conditions.titrantMolar * first.volumeMl /
        (static_cast<double>(firstProtons) * *conditions.sampleMl);
    ConcentrationEstimate& concentration =
        evaluation.concentration.value.emplace(ConcentrationEstimate{
            {molar, molar * first.uncertaintyMl / first.volumeMl},
            firstProtons,
            first.protons.has_value()});
    concentration.budget = BudgetOfConcentration(
        *conditions.titrantMolar, *conditions.sampleMl, firstProtons,
        first.volumeMl, first.uncertaintyMl, conditions.sources);
    if (evaluation.fit.value) {
      // The glassware's and the titrant's relative shares hold for the
      // fit's concentration as for the end point's: they scale every volume
      // or the titrant alike.
      CurveFit& fit = *evaluation.fit.value;
      const double c = fit.concentrationMolar.value;
      double sumSquares = fit.concentrationMolar.uncertainty *
                          fit.concentrationMolar.uncertainty;
      for (std::size_t i = 1; i < concentration.budget.contributions.size();
           ++i) {
        const double relative =
            concentration.budget.contributions[i].contributionMolar /
            concentration.budget.valueMolar;
        sumSquares += c * relative * c * relative;
      }
      fit.concentrationCombinedMolar = std::sqrt(sumSquares);
    }
    if (conditions.expectedMolar) {
      concentration.comparison =
          CompareWithExpected(concentration.budget, *conditions.expectedMolar);
    }
  } else {
    evaluation.concentration.reason = needsBoth;
  }
  if (evaluation.analyte == Analyte::Base) Unmirror(evaluation);
  return evaluation;
}
