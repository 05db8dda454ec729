#pragma once
// Gran's estimate of the first end point: a function of the readings before
// it that falls on a straight line meeting zero at the end point's volume.
// Which function depends on what the sample is: for a strong acid the acid
// left, (Vs + V)[H+]; for a weak one the buffer's Ka (Ve - V) = V [H+], with
// V taken as V + [H+](Vs + V)/c when the titrant and sample are known, which
// keeps it straight for a dilute acid or one whose pKa is near its start.
// A base titrated with acid is its mirror image: [OH-] for [H+].

#include <optional>

#include "lab/analysis/titration_evaluation.h"

enum class GranKind { Strong, Weak };

// `points` on a rising curve (a base's mirrored, pH to 14 - pH), `first`
// the first proton's end point found on it.
Reasoned<GranEstimate> GranEquivalence(
    const std::vector<TitrationPoint>& points, const FoundEquivalence& first,
    GranKind kind, Analyte analyte, const TitrationConditions& conditions);
