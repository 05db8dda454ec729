#pragma once
// The parallel-tangents method a student is taught to draw by hand: two
// parallel tangents to the curve, on either side of the jump, and the line
// half-way between them; the end point is where that middle line crosses
// the curve. Given beside the derivative's peak, so that a student can
// check the figure they drew.

#include <vector>

#include "lab/analysis/figures.h"
#include "lab/analysis/titration_analysis.h"

struct ParallelTangents {
  // The common slope, pH/mL, and where each line crosses volume 0: pH =
  // intercept + slope * V.
  double slopePhPerMl = 0;
  double interceptBefore = 0;  // the tangent before the jump
  double interceptAfter = 0;   // the tangent after it
  double interceptMiddle = 0;  // half-way between them
  // The volumes over which each tangent touches the curve (for drawing).
  double beforeFromMl = 0, beforeToMl = 0;
  double afterFromMl = 0, afterToMl = 0;
  double volumeMl = 0;  // where the middle line crosses the curve
  double ph = 0;
};

// The tangents around the end point the derivative found at
// `equivalenceMl`, on a rising curve; the reason when the curve does not give
// them (too few points on either side of the jump).
Reasoned<ParallelTangents> ParallelTangentsAt(
    const std::vector<TitrationPoint>& points, double equivalenceMl);
