#include "lab/serve/serve_session.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "lab/acquisition/log_format.h"
#include "lab/acquisition/sampler.h"
#include "lab/session/channels.h"
#include "lab/session/stable_wait.h"
#include "lab/titration/titration_record.h"

namespace {

using namespace std::chrono_literals;

const ChannelSet kAllChannels = {kLabPh, kLabMv, kLabTemp};

// The longest single sleep: a stop or a control is seen this soon.
constexpr Duration kWakePace = 20ms;

// "ok", "not-answering" (no channel answered), "unreadable" (replies came,
// none of them could be read) or "port-lost".
std::string_view MeterWord(const std::vector<SampleStatus>& statuses) {
  const auto any = [&statuses](SampleStatus wanted) {
    return std::find(statuses.begin(), statuses.end(), wanted) !=
           statuses.end();
  };
  if (any(SampleStatus::Disconnected)) return "port-lost";
  if (any(SampleStatus::Ok)) return "ok";
  // A channel that read something garbled says the meter is there: the
  // room is told its replies cannot be read, not that it is silent.
  return any(SampleStatus::Unreadable) ? "unreadable" : "not-answering";
}

// The readings' schedule: every channel, their stable mark following the
// criterion that the points are taken by, so that a point is never taken
// while the reading says "not stable".
SamplerSettings ScheduleOf(const ServeSettings& settings) {
  SamplerSettings schedule;
  schedule.interval = settings.interval;
  schedule.channels = kAllChannels;
  schedule.watches = WatchesFor({kLabPh}, settings.criterion);
  schedule.markStable = true;
  return schedule;
}

// The session's clock as the waits for stability see it: whenever they
// sleep, a sample that falls due is taken first, so that the readings go
// on while a point or a buffer is waited for.
class SamplingClock final : public SessionClock {
 public:
  SamplingClock(LabSession& lab, ServeState& state)
      : lab_(lab), state_(state), sampler_(lab, ScheduleOf(state.Settings())) {}

  Duration Now() override { return lab_.clock.Now(); }

  // A reading a wait took between samples, for the stable mark.
  void NoteReading(std::size_t labChannel, const std::optional<double>& value) {
    sampler_.NoteReading(labChannel, lab_.clock.Now(), value);
  }

  void SleepUntil(Duration due) override {
    for (;;) {
      if (lab_.stopRequested()) return;
      const Duration now = lab_.clock.Now();
      const Duration sampleDue = sampler_.NextDue();
      if (now >= sampleDue) {
        TakeSample();
        continue;
      }
      if (now >= due) return;
      lab_.clock.SleepUntil(std::min({due, sampleDue, now + kWakePace}));
    }
  }

 private:
  void TakeSample() {
    const std::optional<Sample> sample = sampler_.Take();
    if (!sample) return;  // a stop: the loop ends at once
    state_.Sampled(sample->row, MeterWord(sample->statuses));
    sampler_.Next();
  }

  LabSession& lab_;
  ServeState& state_;
  Sampler sampler_;
};

// The meter as the waits for stability use it: each reading they take also
// goes to the readings' stable mark, so that the mark judges the readings
// the points are judged by, and the page does not say "not stable" while a
// point is taken (nor "stable" while it is refused).
class MarkedMeter final : public Meter {
 public:
  MarkedMeter(Meter& meter, SamplingClock& clock)
      : meter_(meter), clock_(clock) {}
  bool Start() override { return meter_.Start(); }
  std::string PortProblem() override { return meter_.PortProblem(); }
  ChannelMeasurement Measure(std::int32_t meterChannel) override {
    const ChannelMeasurement measured = meter_.Measure(meterChannel);
    for (std::size_t channel = 0; channel < kLabChannelCount; ++channel) {
      if (kLabChannels[channel].meterChannel != meterChannel) continue;
      clock_.NoteReading(channel, measured.status == SampleStatus::Ok
                                      ? std::optional(measured.value)
                                      : std::nullopt);
    }
    return measured;
  }
  bool Connected() override { return meter_.Connected(); }
  void End() override { meter_.End(); }

 private:
  Meter& meter_;
  SamplingClock& clock_;
};

// The session's input is the page: its lines are its controls, and its
// Cancel button gives up a wait.
class PageInput final : public SessionInput {
 public:
  explicit PageInput(ServeState& state) : state_(state) {}
  LineOutcome NextLine(std::string& line) override {
    line.clear();
    return LineOutcome::End;
  }
  std::uint64_t LineNumber() const override { return 0; }
  bool Interactive() const override { return false; }
  bool WaitCancelled() override { return state_.WaitCancelled(); }

 private:
  ServeState& state_;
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
    state.PointMissed(WaitFailureReason(waited, timeout, "the pH was "));
  }
}

void MeasureNextBuffer(ServeState& state, LabSession& session) {
  const Duration timeout = state.Settings().waitTimeout;
  const StableValues waited = WaitUntilStable(
      session, {kLabMv, kLabTemp}, state.Settings().criterion, timeout);
  if (waited.outcome != WaitOutcome::Stable) {
    state.BufferMissed(WaitFailureReason(waited, timeout, ""));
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
      state.BufferMissed(MakeReason(
          "no-table-value",
          fmt::format("the table of pH {:.2f} has no value at {:.1f} degC",
                      *identified.nominalPh, temperature),
          {{"buffer_ph", *identified.nominalPh}, {"temp_c", temperature}}));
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
  PageInput page(state);
  MarkedMeter meter(lab.meter, clock);
  LabSession sampling{meter, clock, lab.stopRequested, page};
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
