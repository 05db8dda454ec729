#pragma once
// Waiting, on the held port, until channels settle: the titration's pH after
// each addition, the electrode's mV and temperature in each buffer.

#include <array>
#include <optional>

#include "lab/lab_arguments.h"

enum class WaitOutcome { Stable, NotStable, NotAnswering, Stopped };

// Queries in a row without a reply after which the meter is taken as not
// answering: no use waiting longer for it to become stable.
inline constexpr int kUnansweredQueriesLimit = 3;

struct StableValues {
  WaitOutcome outcome = WaitOutcome::NotStable;
  // The last reading of each waited channel (none: no usable reading).
  std::array<std::optional<double>, kLabChannelCount> values;
  double waitedSeconds = 0;
};

// Polls the channels until each is stable by `criterion` (each channel's own
// without one), `timeout` has passed, the meter left kUnansweredQueriesLimit
// queries in a row without a reply or a stop signal came. The status line
// shows the progress.
StableValues WaitUntilStable(const ChannelSet& channels,
                             const std::optional<StabilityCriterion>& criterion,
                             Duration timeout);

// One reading of the channel now; none when there is no usable one.
std::optional<double> ReadingNow(std::size_t labChannel);
