#pragma once
// The titration of the live view's titration mode: its conditions, the
// points taken so far and their analysis, with the JSON the page is given
// of each.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "lab/analysis/titration_evaluation.h"
#include "lab/common/reason.h"
#include "lab/titration/titration_record.h"

struct TitrationRun {
  TitrationConditions conditions;
  std::vector<RecordedPoint> points;
  bool busy = false;  // a point is being measured
  std::optional<Reason> problem;
  std::optional<std::string> analysisJson;
};

// {points, busy, problem, analysis}, as the state gives the titration.
std::string TitrationRunJson(const TitrationRun& run);

// The `n`th point (from 1), as its "point" event gives it.
std::string PointJson(std::size_t n, const RecordedPoint& point);

// The analysis of the points, naming the record that holds them (none:
// null); none under two points, as `analyse` has it. A fit of the whole
// curve: it takes its time.
std::optional<std::string> TitrationAnalysisJson(
    const std::vector<RecordedPoint>& points,
    const TitrationConditions& conditions,
    const std::optional<std::string>& record);
