#pragma once
// The command lines of a recorded titration's analysis (analyse) and its
// report (report), and the options of the analysis they share with titrate.

#include <string>

#include "lab/analysis/titration_evaluation.h"
#include "lab/cli/lab_command.h"

// The options of a titration's analysis, as typed.
struct AnalysisOptions {
  std::string titrant;
  std::string sample;
  std::string threshold = "0.5";
  // The budget's sources and the bottle's label.
  std::string buretteU, titrantU, sampleU, expected;
  std::string monteCarlo;  // analyse's and report's
};

void DefineAnalysisOptions(CLI::App& command, AnalysisOptions& analysis);
// --monte-carlo N, for the commands that analyse a whole record (analyse,
// report): titrate's end-of-run summary does not wait for it.
void DefineMonteCarloOption(CLI::App& command, AnalysisOptions& analysis);

TitrationConditions ConditionsOf(const AnalysisOptions& analysis);

extern const LabCommand kAnalyseCommand;
extern const LabCommand kReportCommand;
