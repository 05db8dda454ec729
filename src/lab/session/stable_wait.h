#pragma once
// The one stability poller of the companion: the channels queried at one
// pace until each has settled (read --stable, the titration's pH after each
// addition, the electrode's mV and temperature in each buffer), and the
// channels' windows that a log's stable column follows sample by sample.

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "lab/common/duration.h"
#include "lab/common/reason.h"
#include "lab/session/channels.h"
#include "lab/session/meter.h"
#include "lab/session/stability.h"
#include "lab/session/stability_criterion.h"

enum class WaitOutcome { Stable, NotStable, NotAnswering, Stopped, Cancelled };

// Queries in a row without a reply after which the meter is taken as not
// answering: no use waiting longer for it to become stable.
inline constexpr int kUnansweredQueriesLimit = 3;

// How often a wait queries each channel: enough readings for a short window,
// and the line idle most of the time.
inline constexpr Duration kStabilityPollPace = std::chrono::milliseconds(100);

// Whether a meter that stops answering ends the wait (NotAnswering) or the
// wait goes on to its time limit.
enum class Unanswered { EndsWait, WaitOn };

// Each channel's window, by the criterion asked for (each channel's own
// without one).
struct ChannelWatches {
  std::array<StabilityWatch, kLabChannelCount> watches;
  ChannelSet channels;
};

ChannelWatches WatchesFor(const ChannelSet& channels,
                          const std::optional<StabilityCriterion>& criterion);

// A channel's reading taken at `at` (none: no usable reading, a gap).
void NoteReading(ChannelWatches& watches, std::size_t labChannel, Duration at,
                 const std::optional<double>& value);

bool AllStable(const ChannelWatches& watches);

struct StableValues {
  WaitOutcome outcome = WaitOutcome::NotStable;
  // The last usable reading of each waited channel (none: there was none).
  std::array<std::optional<double>, kLabChannelCount> values;
  // The spread of each channel's window at the end.
  std::array<double, kLabChannelCount> spreads{};
  // The status of the last query without a usable reading, if any.
  std::optional<SampleStatus> lastProblem;
  double waitedSeconds = 0;
};

// Polls the channels at kStabilityPollPace until each is stable by
// `criterion`, `timeout` has passed, the meter left kUnansweredQueriesLimit
// queries in a row without a reply (unless told to wait on), a stop was
// asked for or the session's input gave up the wait (Cancelled). The status
// line shows the progress.
StableValues WaitUntilStable(LabSession& session, const ChannelSet& channels,
                             const std::optional<StabilityCriterion>& criterion,
                             Duration timeout,
                             Unanswered unanswered = Unanswered::EndsWait);

// Why a wait ended without stable channels, after `subject` ("the pH was "
// or ""): "the pH was not stable within 5m", "stopped before the pH was
// stable", "cancelled before the pH was stable", or that the meter does not
// answer.
std::string WaitFailureText(const StableValues& waited, Duration timeout,
                            std::string_view subject);
// The same with its code ("not-stable", "wait-stopped", "wait-cancelled",
// "meter-not-answering") and values (timeout_s, queries).
Reason WaitFailureReason(const StableValues& waited, Duration timeout,
                         std::string_view subject);

// One reading of the channel now; none when there is no usable one.
std::optional<double> ReadingNow(Meter& meter, std::size_t labChannel);
