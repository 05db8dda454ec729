#pragma once
// export: a titration or a log record (CSV, in any form the companion
// reads) written as an .xlsx workbook that opens right in a spreadsheet of
// any language: numbers stored as numbers (never as text with a decimal
// point the locale may not take), a header with units, the record's '#'
// lines on a sheet of their own, and native charts the student can
// restyle. A titration gets its results sheet too, the figures of analyse.

#include <string>

#include "lab/analysis/titration_evaluation.h"

struct ExportRequest {
  std::string csvPath;
  std::string outputPath;  // .xlsx, checked by the command line
  TitrationConditions conditions;
};

// A workbook of more rows than a sheet holds cannot be written.
inline constexpr std::size_t kMostSheetRows = 1048575;  // below the header

// Writes the workbook; the exit status: 0, 1 when a titration has fewer
// than two points, 2 when the record is refused (said with where), 4 when
// the workbook cannot be written. An existing workbook is replaced, as plot
// and report replace their outputs; it is replaced whole or not at all.
int RunExport(const ExportRequest& request);
