#pragma once
// A titration record read for analyse, report and plot alike, so that the
// three agree on the points: strictly, then prepared, or refused with the
// reason and the exit status.

#include <string>

#include "lab/analysis/titration_points.h"

// The titration's points as the evaluation takes them, with what was changed
// to get them (kExitDone; there may be fewer than two, which each command
// words its own way); otherwise the status, the reason said on standard
// error under `command`'s name.
int ReadPreparedTitration(const std::string& path, const char* command,
                          PreparedTitration& prepared);
