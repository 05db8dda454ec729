#pragma once
// A titration's analysis as fields of a JSON summary (titrate, analyse):
// each figure with its uncertainty, and beside a figure that is null the
// reason there is none.

#include "lab/analysis/monte_carlo.h"
#include "lab/analysis/titration_evaluation.h"
#include "lab/analysis/titration_points.h"
#include "lab/common/json_fields.h"

void AddTitrationEvaluation(JsonFields& fields,
                            const TitrationEvaluation& evaluation,
                            const TitrationConditions& conditions);

// "monte_carlo": a Monte Carlo evaluation's draws, failed draws, mean,
// standard deviation and shortest 95 % interval; null without one.
void AddMonteCarlo(JsonFields& fields, const MonteCarloResult* result);

// "adjustments": what was changed in the record's points before the
// evaluation, an object each (kind, line, lines, volume_ml, ph, text).
void AddTitrationAdjustments(
    JsonFields& fields, const std::vector<TitrationAdjustment>& adjustments);
