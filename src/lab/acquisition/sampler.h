#pragma once
// The fixed schedule that log and the live view sample on. Sample N (from
// 0) is due at the start plus N intervals of the session's clock; each
// queries every channel asked for and becomes a row with its time, values,
// latency, status and stable mark. A sample that runs past the next ones'
// due times overruns them: all but the last due are skipped, that last one
// is taken at once, and its row says "skipped".

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "lab/acquisition/log_format.h"
#include "lab/common/duration.h"
#include "lab/session/channels.h"
#include "lab/session/meter.h"
#include "lab/session/stable_wait.h"

struct SamplerSettings {
  Duration interval{};  // 0: one sample after the other
  ChannelSet channels;  // queried in this order
  // The channels whose stability marks the rows (their own criteria).
  ChannelWatches watches;
  bool markStable = false;
  std::optional<std::uint64_t> count;  // none: no end to the schedule
};

struct Sample {
  LogRow row;
  std::vector<SampleStatus> statuses;  // of each channel queried, in order
  Duration taken{};                    // since the start, as it began
  Duration done{};                     // since the start, as it ended
};

class Sampler {
 public:
  // Starts the schedule now.
  Sampler(LabSession& lab, SamplerSettings settings);

  Duration Start() const { return start_; }  // of the session's clock
  std::chrono::system_clock::time_point WallStart() const { return wallStart_; }
  // The index of the next sample, and when it is due.
  std::uint64_t NextIndex() const { return index_; }
  Duration NextDue() const;

  // Takes the next sample now; none when a stop came between its queries.
  std::optional<Sample> Take();
  // Done with the sample taken: the schedule moves on, skipping what the
  // sample and its handling overran.
  void Next();

  std::uint64_t Skipped() const { return skipped_; }

  // A reading of a channel taken between samples, at `at` of the session's
  // clock (a wait for a titration point polls the meter meanwhile): the
  // stable mark judges it too, so that the mark and the point go by the
  // same readings. None: no usable reading, a gap.
  void NoteReading(std::size_t labChannel, Duration at,
                   const std::optional<double>& value);

 private:
  LabSession& lab_;
  SamplerSettings settings_;
  Duration start_;
  std::chrono::system_clock::time_point wallStart_;
  std::uint64_t index_ = 0;
  std::uint64_t skipped_ = 0;
  bool skippedBeforeNext_ = false;
};
