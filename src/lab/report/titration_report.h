#pragma once
// The report a student hands in: a header that says whose titration of what
// it is, the titration curve with dpH/dV, its end points, tangents and
// half-equivalence marked, a table of the results with their expanded
// uncertainties and how each was found, and the table of every point; one
// A4 page, and as many more as the table of points needs. Drawn by gnuplot
// as a PDF (its cairo terminal), in the reader's language.

#include <optional>
#include <string>
#include <vector>

#include "lab/analysis/monte_carlo.h"
#include "lab/analysis/titration_evaluation.h"
#include "lab/analysis/titration_points.h"
#include "lab/common/reader_language.h"

struct ReportFacts {
  std::string title;   // the language's "Titration" when empty
  std::string author;  // the student or the group; may be empty
  std::string note;    // the class, or any note; may be empty
  std::string source;  // the record the points come from
  std::string date;    // when it was recorded or analysed
  TitrationConditions conditions;
  Language language = Language::English;
  // What was changed in the record's points, listed under the results.
  std::vector<TitrationAdjustment> adjustments;
  // The Monte Carlo check of the concentration, drawn as a histogram.
  std::optional<MonteCarloResult> monteCarlo;
};

// The gnuplot script that writes the report to `outputPath`.
std::string ReportScript(const std::vector<TitrationPoint>& points,
                         const TitrationEvaluation& evaluation,
                         const ReportFacts& facts,
                         const std::string& outputPath);

// The number of pages the report of `points` takes.
std::size_t ReportPages(const std::vector<TitrationPoint>& points,
                        const TitrationEvaluation& evaluation,
                        const ReportFacts& facts);

// Text as the page may show it: control characters made blanks, cut to
// `longest` characters (UTF-8) with an ellipsis.
std::string Clipped(const std::string& text, std::size_t longest);

// The lines of `text` no wider than `width` characters, broken at blanks
// (a longer word is cut).
std::vector<std::string> Wrapped(const std::string& text, std::size_t width);
