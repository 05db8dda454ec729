#pragma once
// A titration's analysis as fields of a JSON summary (titrate, analyse):
// each figure with its uncertainty, and beside a figure that is null the
// reason there is none.

#include "lab/json_fields.h"
#include "lab/titration_evaluation.h"

void AddTitrationEvaluation(JsonFields& fields,
                            const TitrationEvaluation& evaluation,
                            const TitrationConditions& conditions);
