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
  if (!figure.value) AddReason(fields, keys.reason, figure.reason);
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
  AddNumber(object, "concentration_combined_uncertainty_mol_per_l",
            fit.concentrationCombinedMolar > 0
                ? std::optional(fit.concentrationCombinedMolar)
                : std::nullopt);
  AddNumber(object, "residual_rms_ph", fit.residualRmsPh);
  AddInteger(object, "iterations", fit.iterations);
  AddBoolean(object, "extrapolated", fit.extrapolated);
  AddText(object, "method",
          "least squares of the whole curve against the charge balance, "
          "the model of best Bayesian information criterion; standard "
          "errors of the fit");
  return object;
}

JsonFields BudgetObject(const ConcentrationBudget& budget) {
  JsonFields object;
  std::vector<JsonFields> contributions;
  for (const BudgetContribution& source : budget.contributions) {
    JsonFields& entry = contributions.emplace_back();
    AddText(entry, "source", source.source);
    AddNumber(entry, "standard_uncertainty", source.standardUncertainty);
    AddText(entry, "unit", source.unit);
    AddNumber(entry, "contribution_mol_per_l", source.contributionMolar);
    AddText(entry, "how", source.how);
  }
  AddObjectList(object, "contributions", contributions);
  AddNumber(object, "value_mol_per_l", budget.valueMolar);
  AddNumber(object, "combined_mol_per_l", budget.combinedMolar);
  AddNumber(object, "coverage_factor", budget.coverageFactor);
  AddNumber(object, "expanded_mol_per_l", budget.expandedMolar);
  AddText(object, "largest", budget.contributions[budget.largest].source);
  return object;
}

JsonFields ComparisonObject(const Comparison& comparison) {
  JsonFields object;
  AddNumber(object, "expected_mol_per_l", comparison.expectedMolar);
  AddNumber(object, "normalised_deviation", comparison.normalisedDeviation);
  AddBoolean(object, "agrees", comparison.agrees);
  return object;
}

JsonFields TangentsObject(const ParallelTangents& tangents) {
  JsonFields object;
  AddNumber(object, "volume_ml", tangents.volumeMl);
  AddNumber(object, "ph", tangents.ph);
  AddNumber(object, "slope_ph_per_ml", tangents.slopePhPerMl);
  AddNumber(object, "intercept_before_ph", tangents.interceptBefore);
  AddNumber(object, "intercept_after_ph", tangents.interceptAfter);
  AddNumber(object, "intercept_middle_ph", tangents.interceptMiddle);
  AddNumber(object, "before_from_ml", tangents.beforeFromMl);
  AddNumber(object, "before_to_ml", tangents.beforeToMl);
  AddNumber(object, "after_from_ml", tangents.afterFromMl);
  AddNumber(object, "after_to_ml", tangents.afterToMl);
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
  AddObject(fields, "tangents",
            evaluation.tangents.value
                ? std::optional(TangentsObject(*evaluation.tangents.value))
                : std::nullopt);
  if (!evaluation.tangents.value) {
    AddReason(fields, "tangents_reason", evaluation.tangents.reason);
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
  const ConcentrationEstimate* concentrationFound =
      evaluation.concentration.value ? &*evaluation.concentration.value
                                     : nullptr;
  AddObject(fields, "budget",
            concentrationFound
                ? std::optional(BudgetObject(concentrationFound->budget))
                : std::nullopt);
  AddObject(
      fields, "comparison",
      concentrationFound && concentrationFound->comparison
          ? std::optional(ComparisonObject(*concentrationFound->comparison))
          : std::nullopt);
  AddObject(
      fields, "fit",
      evaluation.fit.value
          ? std::optional(FitObject(*evaluation.fit.value, evaluation.analyte))
          : std::nullopt);
  if (!evaluation.fit.value) {
    AddReason(fields, "fit_reason", evaluation.fit.reason);
  }
}

void AddMonteCarlo(JsonFields& fields, const MonteCarloResult* result) {
  if (!result) {
    AddNull(fields, "monte_carlo");
    return;
  }
  JsonFields object;
  AddInteger(object, "draws", result->draws);
  AddInteger(object, "failed", result->failed);
  const bool found = result->concentrations.size() >= 2;
  AddNumber(object, "mean_mol_per_l",
            found ? std::optional(result->meanMolar) : std::nullopt);
  AddNumber(
      object, "standard_deviation_mol_per_l",
      found ? std::optional(result->standardDeviationMolar) : std::nullopt);
  AddNumber(object, "low_95_mol_per_l",
            found ? std::optional(result->lowMolar) : std::nullopt);
  AddNumber(object, "high_95_mol_per_l",
            found ? std::optional(result->highMolar) : std::nullopt);
  AddObject(fields, "monte_carlo", object);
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
