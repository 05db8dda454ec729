#pragma once
// A titration's points as titrate records them: each point once its pH is
// stable, and the CSV record that holds every point from the moment it is
// reported (titrate --output, and the live view's titration records).

#include <optional>
#include <string>
#include <string_view>

#include "lab/common/duration.h"
#include "lab/session/channels.h"
#include "lab/session/stable_wait.h"

struct RecordedPoint {
  double volumeMl;
  double ph;
  std::optional<double> mv;
  std::optional<double> temperatureC;
  std::string time;  // LocalTimestamp
  double waitedSeconds;
};

// The column line and the opening comments of a titration record.
std::string TitrationRecordOpening(std::string_view port,
                                   std::string_view startTime);

// One point's row, line end included.
std::string PointRow(const RecordedPoint& point);

// Waits until the pH is stable, then takes the mV and temperature once. No
// point when the wait ended otherwise; `waited` tells why
// (WaitFailureText with "the pH was ").
std::optional<RecordedPoint> TakePoint(
    LabSession& session, double volumeMl,
    const std::optional<StabilityCriterion>& criterion, Duration timeout,
    StableValues& waited);
