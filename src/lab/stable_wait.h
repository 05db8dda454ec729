#pragma once
// Waiting, on the held port, until channels settle: the titration's pH after
// each addition, the electrode's mV and temperature in each buffer.

#include <array>
#include <optional>

#include "lab/lab_arguments.h"

enum class WaitOutcome { Stable, NotStable, Stopped };

struct StableValues {
  WaitOutcome outcome = WaitOutcome::NotStable;
  // The last reading of each waited channel (none: no usable reading).
  std::array<std::optional<double>, kLabChannelCount> values;
  double waitedSeconds = 0;
};

// Polls the channels until each is stable by `criterion` (each channel's own
// without one), `timeout` has passed or a stop signal came. The status line
// shows the progress.
StableValues WaitUntilStable(const ChannelSet& channels,
                             const std::optional<StabilityCriterion>& criterion,
                             Duration timeout);

// One reading of the channel now; none when there is no usable one.
std::optional<double> ReadingNow(std::size_t labChannel);
