#pragma once
// The titration's results as lines for a person: each figure with its
// uncertainty and how it was found, and the reason where a figure cannot be
// had. The text summary of titrate and analyse, and the report's results.

#include <string>
#include <string_view>
#include <vector>

#include "lab/analysis/monte_carlo.h"
#include "lab/analysis/titration_evaluation.h"
#include "lab/analysis/titration_points.h"
#include "lab/common/uncertain_text.h"

// With '.' as the decimal point.
std::vector<std::string> TitrationResultLines(
    const TitrationEvaluation& evaluation,
    const TitrationConditions& conditions, std::size_t pointCount,
    std::string_view plusMinus = kPlusMinusAscii);

// A Monte Carlo evaluation's lines: its mean, standard deviation and 95 %
// interval, and whether its spread matches the budget's combined
// uncertainty; '.' as the decimal point.
std::vector<std::string> MonteCarloLines(
    const MonteCarloResult& result, const TitrationEvaluation& evaluation,
    std::string_view plusMinus = kPlusMinusAscii);

// What was changed in the record's points before the evaluation, a line
// each ("adjusted: ..."), said right after the count of points; '.' as the
// decimal point.
std::vector<std::string> AdjustmentLines(
    const std::vector<TitrationAdjustment>& adjustments);
