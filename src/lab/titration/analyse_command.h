#pragma once
// analyse and report: a recorded titration evaluated again without
// measuring, as text or JSON, or as the one-page PDF a student hands in.

#include <string>

#include "lab/analysis/titration_evaluation.h"
#include "lab/common/summary_format.h"

// What a titration's analysis is told beyond its points.
struct AnalyseRequest {
  std::string csvPath;
  TitrationConditions conditions;
  SummaryFormat format = SummaryFormat::Text;
};

struct ReportRequest {
  std::string csvPath;
  std::string outputPath;  // .pdf
  std::string title;       // empty: "Titration" in the reader's language
  std::string author;      // the student or group; may be empty
  std::string note;        // the class, or a note; may be empty
  TitrationConditions conditions;
};

// Re-analyses a recorded titration without measuring again.
int RunAnalyse(const AnalyseRequest& request);
// The one-page PDF report of a recorded titration.
int RunReport(const ReportRequest& request);
