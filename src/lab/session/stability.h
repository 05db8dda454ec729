#pragma once
// Whether one channel's readings have settled: all readings of the last
// window within the criterion's delta of each other, over a whole window.

#include <deque>

#include "lab/common/duration.h"
#include "lab/session/channels.h"
#include "lab/session/stability_criterion.h"

struct StabilityWatch {
  StabilityCriterion criterion;
  struct Reading {
    Duration at;
    double value;
  };
  std::deque<Reading> readings;  // the last window's, oldest first
  bool covered = false;          // the readings go back a whole window
};

// A reading taken at `at` (any monotonic origin, the same for every call).
void AddReading(StabilityWatch& watch, Duration at, double value);

// A missing reading: stability must be seen again over a whole window.
void AddGap(StabilityWatch& watch);

// The largest difference between two readings of the window; 0 without any.
double Spread(const StabilityWatch& watch);

bool IsStable(const StabilityWatch& watch);
