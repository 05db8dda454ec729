#include "lab/acquisition/sampler.h"

#include <algorithm>

Sampler::Sampler(LabSession& lab, SamplerSettings settings)
    : lab_(lab),
      settings_(std::move(settings)),
      start_(lab.clock.Now()),
      wallStart_(std::chrono::system_clock::now()) {}

Duration Sampler::NextDue() const {
  return start_ + settings_.interval * static_cast<Duration::rep>(index_);
}

std::optional<Sample> Sampler::Take() {
  Sample sample;
  const Duration taken = lab_.clock.Now();
  sample.taken = taken - start_;
  LogRow& row = sample.row;
  row.seq = index_ + 1;
  row.wallTime =
      wallStart_ +
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          sample.taken);
  row.time = LocalTimestamp(row.wallTime);
  row.elapsedSeconds = std::chrono::duration<double>(sample.taken).count();
  bool queried = false;
  for (const std::size_t channel : settings_.channels) {
    if (lab_.stopRequested()) return std::nullopt;
    const ChannelMeasurement measured =
        lab_.meter.Measure(kLabChannels[channel].meterChannel);
    sample.statuses.push_back(measured.status);
    queried = queried || measured.status != SampleStatus::Disconnected;
    if (measured.status == SampleStatus::Ok) {
      row.values[channel] = measured.value;
    }
  }
  sample.done = lab_.clock.Now() - start_;
  if (queried) {
    row.latencyMs =
        std::chrono::duration<double, std::milli>(sample.done - sample.taken)
            .count();
  }
  row.status = RowStatus(sample.statuses, skippedBeforeNext_);
  for (const std::size_t channel : settings_.watches.channels) {
    ::NoteReading(settings_.watches, channel, sample.taken,
                  row.values[channel]);
  }
  if (settings_.markStable) row.stable = AllStable(settings_.watches);
  return sample;
}

void Sampler::Next() {
  ++index_;
  skippedBeforeNext_ = false;
  if (settings_.interval.count() == 0) return;
  const Duration late = lab_.clock.Now() - start_;
  auto lastDue = static_cast<std::uint64_t>(late / settings_.interval);
  if (settings_.count) lastDue = std::min(lastDue, *settings_.count);
  if (lastDue > index_) {
    skipped_ += lastDue - index_;
    skippedBeforeNext_ = true;
    index_ = lastDue;
  }
}

void Sampler::NoteReading(std::size_t labChannel, Duration at,
                          const std::optional<double>& value) {
  const ChannelSet& watched = settings_.watches.channels;
  if (std::find(watched.begin(), watched.end(), labChannel) == watched.end()) {
    return;
  }
  ::NoteReading(settings_.watches, labChannel, at - start_, value);
}
