#pragma once
// titrate: a titration point by point, each volume typed as the burette is
// read, each pH taken once stable, and the analysis at the end.

#include <optional>
#include <string>

#include "lab/analysis/titration_evaluation.h"
#include "lab/common/duration.h"
#include "lab/common/summary_format.h"
#include "lab/session/meter.h"
#include "lab/session/stability_criterion.h"

struct TitrateRequest {
  std::string port;
  double stepMl = 1;
  std::optional<StabilityCriterion> criterion;  // none: pH's own
  Duration timeout{};      // for each point to become stable
  std::string outputPath;  // empty: no CSV
  std::string plotPath;    // empty: no plot
  SummaryFormat format = SummaryFormat::Text;
  TitrationConditions conditions;  // for the analysis at the end
};

int RunTitrate(const TitrateRequest& request, LabSession& session);
