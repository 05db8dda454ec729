#pragma once
// The one-page report a student hands in: the titration curve with dpH/dV,
// the equivalence and half-equivalence points marked, the results with
// their uncertainties and how each was found, and the table of the points.
// Drawn by gnuplot as an A4 PDF (its cairo terminal).

#include <string>
#include <vector>

#include "lab/analysis/titration_evaluation.h"

struct ReportFacts {
  std::string title;   // "Titration" when empty
  std::string source;  // the record the points come from
  std::string date;    // when it was recorded or analysed
  TitrationConditions conditions;
  // The reader's decimal point, for every number the page shows (the data
  // that gnuplot reads keep '.').
  std::string decimalPoint = ".";
  // What was changed in the record's points ("adjusted: ..."), listed
  // under the results.
  std::vector<std::string> adjustments;
};

// The gnuplot script that writes the report to `outputPath`.
std::string ReportScript(const std::vector<TitrationPoint>& points,
                         const TitrationEvaluation& evaluation,
                         const ReportFacts& facts,
                         const std::string& outputPath);
