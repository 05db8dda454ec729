#include "lab/serve/serve_session.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "lab/acquisition/log_format.h"
#include "lab/session/channels.h"
#include "lab/session/stable_wait.h"
#include "lab/titration/titration_record.h"

namespace {

using namespace std::chrono_literals;

const ChannelSet kAllChannels = {kLabPh, kLabMv, kLabTemp};

// The longest single sleep: a stop or a control is seen this soon.
constexpr Duration kWakePace = 20ms;

// "ok", "not-answering" (no channel answered) or "port-lost".
std::string_view MeterWord(const std::vector<SampleStatus>& statuses) {
  if (std::find(statuses.begin(), statuses.end(), SampleStatus::Disconnected) !=
      statuses.end()) {
    return "port-lost";
  }
  if (std::all_of(statuses.begin(), statuses.end(), [](SampleStatus status) {
        return status == SampleStatus::NoReply;
      })) {
    return "not-answering";
  }
  return "ok";
}

// The session's clock as the waits for stability see it: whenever they
// sleep, a sample that falls due is taken first, so that the readings go
// on while a point or a buffer is waited for.
class SamplingClock final : public SessionClock {
 public:
  SamplingClock(LabSession& lab, ServeState& state)
      : lab_(lab),
        state_(state),
        interval_(state.Settings().interval),
        start_(lab.clock.Now()),
        wallStart_(std::chrono::system_clock::now()),
        // The readings' stable mark follows the criterion that the points
        // are taken by: a point is never taken while the reading says "not
        // stable".
        watches_(WatchesFor({kLabPh}, state.Settings().criterion)) {}

  Duration Now() override { return lab_.clock.Now(); }

  void SleepUntil(Duration due) override {
    for (;;) {
      if (lab_.stopRequested()) return;
      const Duration now = lab_.clock.Now();
      const Duration sampleDue =
          start_ + interval_ * static_cast<Duration::rep>(index_);
      if (now >= sampleDue) {
        TakeSample(now);
        continue;
      }
      if (now >= due) return;
      lab_.clock.SleepUntil(std::min({due, sampleDue, now + kWakePace}));
    }
  }

 private:
  void TakeSample(Duration taken) {
    LogRow row;
    row.seq = index_ + 1;
    row.elapsedSeconds = std::chrono::duration<double>(taken - start_).count();
    row.time = LocalTimestamp(
        wallStart_ +
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            taken - start_));
    std::vector<SampleStatus> statuses;
    bool queried = false;
    for (const std::size_t channel : kAllChannels) {
      const ChannelMeasurement measured =
          lab_.meter.Measure(kLabChannels[channel].meterChannel);
      statuses.push_back(measured.status);
      queried = queried || measured.status != SampleStatus::Disconnected;
      if (measured.status == SampleStatus::Ok) {
        row.values[channel] = measured.value;
      }
    }
    const Duration done = lab_.clock.Now();
    if (queried) {
      row.latencyMs =
          std::chrono::duration<double, std::milli>(done - taken).count();
    }
    row.status = RowStatus(statuses, skippedBeforeNext_);
    NoteReading(watches_, kLabPh, taken - start_, row.values[kLabPh]);
    row.stable = AllStable(watches_);
    state_.Sampled(row, MeterWord(statuses));
    ++index_;
    skippedBeforeNext_ = false;
    if (interval_.count() == 0) return;
    // A sample that ran past the next one's due time overran it: every
    // sample due before now but the last is skipped.
    const auto lastDue =
        static_cast<std::uint64_t>((lab_.clock.Now() - start_) / interval_);
    if (lastDue > index_) {
      index_ = lastDue;
      skippedBeforeNext_ = true;
    }
  }

  LabSession& lab_;
  ServeState& state_;
  Duration interval_;
  Duration start_;
  std::chrono::system_clock::time_point wallStart_;
  ChannelWatches watches_;
  std::uint64_t index_ = 0;
  bool skippedBeforeNext_ = false;
};

void TakeTitrationPoint(ServeState& state, LabSession& session,
                        double volumeMl) {
  StableValues waited;
  const Duration timeout = state.Settings().waitTimeout;
  const std::optional<RecordedPoint> point =
      TakePoint(session, volumeMl, state.Settings().criterion, timeout, waited);
  if (point) {
    state.PointTaken(*point);
  } else {
    state.PointMissed(WaitFailureText(waited, timeout, "the pH was "));
  }
}

void MeasureNextBuffer(ServeState& state, LabSession& session) {
  const Duration timeout = state.Settings().waitTimeout;
  const StableValues waited = WaitUntilStable(
      session, {kLabMv, kLabTemp}, state.Settings().criterion, timeout);
  if (waited.outcome != WaitOutcome::Stable) {
    state.BufferMissed(WaitFailureText(waited, timeout, ""));
    return;
  }
  const double mv = *waited.values[kLabMv];
  const double temperature = *waited.values[kLabTemp];
  const std::vector<BufferReading> readings = state.BufferReadings();
  const ElectrodeSetUp& setUp = state.ElectrodeCheck();
  const IdentifiedBuffer identified =
      IdentifyBuffer(setUp.buffers, setUp.recogniseBuffers, readings.size(), mv,
                     temperature, readings);
  switch (identified.outcome) {
    case IdentifiedBuffer::Outcome::NotRecognised:
      state.BufferMissed(identified.problem);
      return;
    case IdentifiedBuffer::Outcome::NoTableValue:
      state.BufferMissed(
          fmt::format("the table of pH {:.2f} has no value at {:.1f} degC",
                      *identified.nominalPh, temperature));
      return;
    case IdentifiedBuffer::Outcome::Found:
      break;
  }
  state.BufferMeasured({{identified.ph, mv, temperature, waited.waitedSeconds},
                        *identified.nominalPh,
                        waited.waitedSeconds});
}

}  // namespace

void RunServeSession(ServeState& state, LabSession& lab) {
  SamplingClock clock(lab, state);
  LabSession sampling{lab.meter, clock, lab.stopRequested, lab.input};
  while (!lab.stopRequested()) {
    if (const std::optional<MeterJob> job = state.TakeJob()) {
      if (job->kind == MeterJob::Kind::Point) {
        TakeTitrationPoint(state, sampling, job->volumeMl);
      } else {
        MeasureNextBuffer(state, sampling);
      }
      continue;
    }
    clock.SleepUntil(clock.Now() + kWakePace);
  }
}
