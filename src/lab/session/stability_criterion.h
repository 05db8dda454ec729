#pragma once
// When a channel counts as stable, as the command line gives it and as
// headers and messages write it back.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lab/common/duration.h"
#include "lab/session/channels.h"

// A channel is stable when, over the last `window`, its readings drift by at
// most `delta` and spread over at most `delta` plus one step of the meter's
// last digit (stability.h says why).
struct StabilityCriterion {
  double delta = 0;
  Duration window{};
};

// "DELTA/WINDOW", for example "0.01/10s".
bool ReadCriterion(std::string_view text, StabilityCriterion& criterion);

std::string CriterionText(const StabilityCriterion& criterion);

// pH 0.01/10s, mV 1/10s, temperature 1/30s.
StabilityCriterion DefaultCriterion(std::size_t labChannel);

// The criterion that applies to a channel: the one asked for, or the
// channel's default.
StabilityCriterion CriterionFor(const std::optional<StabilityCriterion>& asked,
                                std::size_t channel);
