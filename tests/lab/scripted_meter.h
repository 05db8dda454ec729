#pragma once
// A meter that follows a script, and a clock that only moves when told to or
// slept on: the command logic runs without a port, a simulator or real time.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "lab/session/meter.h"

class ScriptedClock final : public SessionClock {
 public:
  Duration Now() override { return now; }
  void SleepUntil(Duration due) override {
    if (due > now) now = due;
  }
  Duration now{};
};

// Each meter channel answers its list of measurements in order, the last one
// again once the list is used up; each query takes `queryTime` of the clock,
// and one left without a reply the whole reply limit.
class ScriptedMeter final : public Meter {
 public:
  explicit ScriptedMeter(ScriptedClock& clock) : clock_(clock) {}

  std::array<std::vector<ChannelMeasurement>, 3> replies;
  bool opens = true;
  Duration queryTime = std::chrono::milliseconds(20);
  Duration replyLimit = std::chrono::seconds(1);
  std::array<int, 3> queries{};  // how many each channel was asked
  // From a moment of the clock on, a channel answers this instead of its
  // list: the sample in front of the electrode changed.
  struct Change {
    Duration from;
    ChannelMeasurement reply;
  };
  std::array<std::vector<Change>, 3> changes;

  bool Start() override { return opens; }
  std::string PortProblem() override {
    return "is a script that does not open";
  }
  ChannelMeasurement Measure(std::int32_t meterChannel) override {
    const auto channel = static_cast<std::size_t>(meterChannel);
    const std::vector<ChannelMeasurement>& script = replies.at(channel);
    const auto asked = static_cast<std::size_t>(queries[channel]++);
    ChannelMeasurement reply = script.empty()
                                   ? ChannelMeasurement{}
                                   : script[std::min(asked, script.size() - 1)];
    for (const Change& change : changes.at(channel)) {
      if (clock_.now >= change.from) reply = change.reply;
    }
    clock_.now +=
        reply.status == SampleStatus::NoReply ? replyLimit : queryTime;
    return reply;
  }
  bool Connected() override { return true; }
  void End() override {}

 private:
  ScriptedClock& clock_;
};

inline ChannelMeasurement Reading(double value) {
  return {SampleStatus::Ok, value};
}
inline ChannelMeasurement Missing(SampleStatus status) { return {status, 0}; }

// Lines typed to the session, one after another, then the input's end.
class ScriptedInput final : public SessionInput {
 public:
  ScriptedInput() = default;
  explicit ScriptedInput(std::vector<std::string> lines)
      : lines_(std::move(lines)) {}
  LineOutcome NextLine(std::string& line) override {
    if (given_ == lines_.size()) {
      line.clear();
      return LineOutcome::End;
    }
    line = lines_[given_++];
    return LineOutcome::Line;
  }
  std::uint64_t LineNumber() const override { return given_; }
  bool Interactive() const override { return false; }
  // A person who gives up the wait at its `cancelAtLook`th look (from 1).
  bool WaitCancelled() override { return ++looks == cancelAtLook; }

  int cancelAtLook = 0;  // 0: never
  int looks = 0;

 private:
  std::vector<std::string> lines_;
  std::size_t given_ = 0;
};

inline bool NeverStopped() { return false; }
inline bool AlwaysStopped() { return true; }
