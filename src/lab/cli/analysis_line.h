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
};

void DefineAnalysisOptions(CLI::App& command, AnalysisOptions& analysis);

TitrationConditions ConditionsOf(const AnalysisOptions& analysis);

extern const LabCommand kAnalyseCommand;
extern const LabCommand kReportCommand;
