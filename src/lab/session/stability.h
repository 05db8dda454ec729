#pragma once
// Whether one channel's readings have settled, judged over a whole window as
// drift-controlled meters judge it: the solution must not be moving (the
// drift, the slope of the least-squares line through the window's readings
// times the window, at most delta) and the readings must not scatter (their
// spread at most delta plus one step of the meter's display). The step is
// allowed because a still solution read near a digit's edge flickers by one
// last digit on either side (6.99, 7.00, 7.01): a real meter shows that
// without anything moving.

#include <deque>

#include "lab/common/duration.h"
#include "lab/session/channels.h"
#include "lab/session/stability_criterion.h"

struct StabilityWatch {
  StabilityCriterion criterion;
  // One step of the display's last digit (0.01 for pH); 0 allows none.
  double resolution = 0;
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

// How far the readings move over one window, by the least-squares line
// through them (its slope times the window), either way; 0 without two
// readings at different times.
double Drift(const StabilityWatch& watch);

bool IsStable(const StabilityWatch& watch);
