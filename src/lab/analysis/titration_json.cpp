#include "lab/analysis/titration_json.h"

namespace {

struct EstimateKeys {
  const char* value;
  const char* uncertainty;
  const char* reason;  // only beside a null value
};

void AddEstimate(JsonFields& fields, const EstimateKeys& keys,
                 const Reasoned<Estimate>& figure) {
  AddNumber(fields, keys.value,
            figure.value ? std::optional(figure.value->value) : std::nullopt);
  AddNumber(
      fields, keys.uncertainty,
      figure.value ? std::optional(figure.value->uncertainty) : std::nullopt);
  if (!figure.value) AddText(fields, keys.reason, figure.reason);
}

std::string_view BufferRegionWord(BufferRegion region) {
  switch (region) {
    case BufferRegion::None:
      return "none";
    case BufferRegion::Short:
      return "short";
    case BufferRegion::OneProton:
      return "one-proton";
    case BufferRegion::Wider:
      return "wider";
    case BufferRegion::Unknown:
      break;
  }
  return "unknown";
}

JsonFields FitObject(const CurveFit& fit, Analyte analyte) {
  JsonFields object;
  AddText(object, "model",
          std::string(fit.strong ? "strong " : "weak ") +
              std::string(AnalyteWord(analyte)));
  AddInteger(object, "protons", fit.strong ? 1 : fit.pKas.size());
  // A base's pKa values are its conjugate acid's.
  AddText(object, "pkas_of",
          analyte == Analyte::Acid ? "acid" : "conjugate acid");
  std::vector<JsonFields> pKas;
  for (const Estimate& pKa : fit.pKas) {
    JsonFields& entry = pKas.emplace_back();
    AddNumber(entry, "value", pKa.value);
    AddNumber(entry, "uncertainty", pKa.uncertainty);
  }
  AddObjectList(object, "pkas", pKas);
  AddNumber(object, "concentration_mol_per_l", fit.concentrationMolar.value);
  AddNumber(object, "concentration_uncertainty_mol_per_l",
            fit.concentrationMolar.uncertainty);
  AddNumber(object, "residual_rms_ph", fit.residualRmsPh);
  AddInteger(object, "iterations", fit.iterations);
  AddBoolean(object, "extrapolated", fit.extrapolated);
  AddText(object, "method",
          "least squares of the whole curve against the charge balance, "
          "the model of best Bayesian information criterion; standard "
          "errors of the fit");
  return object;
}

}  // namespace

void AddTitrationEvaluation(JsonFields& fields,
                            const TitrationEvaluation& evaluation,
                            const TitrationConditions& conditions) {
  AddText(fields, "analyte", AnalyteWord(evaluation.analyte));
  const bool found = !evaluation.equivalences.empty();
  const FoundEquivalence* first =
      found ? &evaluation.equivalences.front() : nullptr;
  AddNumber(fields, "equivalence_ml",
            first ? std::optional(first->volumeMl) : std::nullopt);
  AddNumber(fields, "equivalence_uncertainty_ml",
            first ? std::optional(first->uncertaintyMl) : std::nullopt);
  AddNumber(fields, "equivalence_ph",
            first ? std::optional(first->ph) : std::nullopt);
  std::vector<JsonFields> points;
  for (const FoundEquivalence& point : evaluation.equivalences) {
    JsonFields& object = points.emplace_back();
    AddNumber(object, "volume_ml", point.volumeMl);
    AddNumber(object, "equivalence_uncertainty_ml", point.uncertaintyMl);
    AddNumber(object, "ph", point.ph);
    AddNumber(object, "peak_dph_dv", point.peakSlope);
    AddNumber(object, "rise_ph", point.risePh);
    if (point.protons) {
      AddInteger(object, "protons", *point.protons);
    } else {
      AddNull(object, "protons");
    }
  }
  AddObjectList(fields, "equivalence_points", points);
  AddNumber(fields, "threshold_dph_dv", conditions.thresholdPhPerMl);
  AddNumber(fields, "noise_ph", evaluation.noisePh);
  AddText(fields, "buffer_region", BufferRegionWord(evaluation.bufferRegion));
  AddNumber(fields, "half_equivalence_ph", evaluation.halfEquivalencePh);
  AddEstimate(fields, {"pka", "pka_uncertainty", "pka_reason"}, evaluation.pKa);
  Reasoned<Estimate> gran{std::nullopt, evaluation.gran.reason};
  if (evaluation.gran.value) gran.value = evaluation.gran.value->volumeMl;
  AddEstimate(
      fields,
      {"gran_equivalence_ml", "gran_equivalence_uncertainty_ml", "gran_reason"},
      gran);
  if (evaluation.gran.value) {
    AddText(fields, "gran_function", evaluation.gran.value->function);
  }
  AddNumber(fields, "titrant_mol_per_l", conditions.titrantMolar);
  AddNumber(fields, "sample_ml", conditions.sampleMl);
  Reasoned<Estimate> concentration{std::nullopt,
                                   evaluation.concentration.reason};
  if (evaluation.concentration.value) {
    concentration.value = evaluation.concentration.value->molar;
  }
  AddEstimate(fields,
              {"concentration_mol_per_l", "concentration_uncertainty_mol_per_l",
               "concentration_reason"},
              concentration);
  if (evaluation.concentration.value) {
    AddInteger(fields, "concentration_protons",
               evaluation.concentration.value->protons);
    AddBoolean(fields, "concentration_protons_from_fit",
               evaluation.concentration.value->protonsFromFit);
  }
  AddObject(
      fields, "fit",
      evaluation.fit.value
          ? std::optional(FitObject(*evaluation.fit.value, evaluation.analyte))
          : std::nullopt);
  if (!evaluation.fit.value) {
    AddText(fields, "fit_reason", evaluation.fit.reason);
  }
}

void AddTitrationAdjustments(
    JsonFields& fields, const std::vector<TitrationAdjustment>& adjustments) {
  std::vector<JsonFields> objects;
  for (const TitrationAdjustment& adjustment : adjustments) {
    JsonFields& object = objects.emplace_back();
    AddText(object, "kind", AdjustmentKindName(adjustment.kind));
    AddInteger(object, "line", adjustment.lines.front());
    AddIntegerList(object, "lines",
                   {adjustment.lines.begin(), adjustment.lines.end()});
    AddNumber(object, "volume_ml", adjustment.volumeMl);
    AddNumber(object, "ph", adjustment.ph);
    AddText(object, "text", adjustment.text);
  }
  AddObjectList(fields, "adjustments", objects);
}
