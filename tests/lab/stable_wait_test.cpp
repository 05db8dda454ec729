// The stability poller against a scripted meter and clock: when a wait ends,
// and with what.

#include "lab/session/stable_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "scripted_meter.h"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kPh = 0, kMv = 1, kTemp = 2;  // in kLabChannels

struct PollerFixture : ::testing::Test {
  ScriptedClock clock;
  ScriptedMeter meter{clock};
  ScriptedInput input;
  LabSession session{meter, clock, NeverStopped, input};

  StableValues WaitForPh(StabilityCriterion criterion, Duration timeout,
                         Unanswered unanswered = Unanswered::EndsWait) {
    return WaitUntilStable(session, {kPh}, criterion, timeout, unanswered);
  }
};

std::vector<ChannelMeasurement> Repeated(ChannelMeasurement reply, int count) {
  return std::vector<ChannelMeasurement>(static_cast<std::size_t>(count),
                                         reply);
}

TEST_F(PollerFixture, SteadyReadingsAreStableOnceAWholeWindowIsCovered) {
  for (const Duration window : {Duration(500ms), Duration(1s), Duration(3s)}) {
    SCOPED_TRACE(DurationText(window));
    clock.now = {};
    meter.queries = {};
    meter.replies[kPh] = {Reading(7.0)};
    const StableValues waited = WaitForPh({0.01, window}, 60s);
    EXPECT_EQ(waited.outcome, WaitOutcome::Stable);
    const double windowSeconds = std::chrono::duration<double>(window).count();
    EXPECT_GE(waited.waitedSeconds, windowSeconds);
    // One pace and one query more at most.
    EXPECT_LT(waited.waitedSeconds, windowSeconds + 0.15);
    EXPECT_EQ(waited.values[kPh], 7.0);
    EXPECT_EQ(waited.spreads[kPh], 0);
  }
}

TEST_F(PollerFixture, StepsOfTheMetersResolutionWithinDeltaAreStable) {
  // 7.03 - 7.02 lies a hair above 0.01 in binary.
  meter.replies[kPh] = {Reading(7.02), Reading(7.03)};
  EXPECT_EQ(WaitForPh({0.01, 1s}, 60s).outcome, WaitOutcome::Stable);
}

TEST_F(PollerFixture, AReadingMissingOnTheWayStartsTheWindowAgain) {
  std::vector<ChannelMeasurement> script = Repeated(Reading(7.0), 8);
  script.push_back(Missing(SampleStatus::Unreadable));
  script.push_back(Reading(7.0));
  meter.replies[kPh] = script;
  const StableValues waited = WaitForPh({0.01, 1s}, 60s);
  EXPECT_EQ(waited.outcome, WaitOutcome::Stable);
  // The gap came with the ninth query, 0.8 s in: a whole window after the
  // first reading past it.
  EXPECT_GE(waited.waitedSeconds, 1.9);
  EXPECT_EQ(waited.lastProblem, SampleStatus::Unreadable);
}

TEST_F(PollerFixture, GivingUpTheWaitEndsItAtTheNextLook) {
  meter.replies[kPh] = {Reading(7.0), Reading(7.5)};  // never stable
  input.cancelAtLook = 5;
  const StableValues waited = WaitForPh({0.01, 1s}, 5min);
  EXPECT_EQ(waited.outcome, WaitOutcome::Cancelled);
  EXPECT_EQ(meter.queries[kPh], 5);
  EXPECT_EQ(WaitFailureText(waited, 5min, "the pH was "),
            "cancelled before the pH was stable");
}

// A flickering last digit over the default window is stable once the
// window is covered, through the poller as through the watch.
TEST_F(PollerFixture, AFlickeringLastDigitIsStableWithTheDefaultCriterion) {
  meter.replies[kPh] = {Reading(7.0), Reading(7.01), Reading(6.99),
                        Reading(7.0), Reading(6.99), Reading(7.01)};
  const StableValues waited =
      WaitUntilStable(session, {kPh}, std::nullopt, 5min);
  EXPECT_EQ(waited.outcome, WaitOutcome::Stable);
  EXPECT_LT(waited.waitedSeconds, 10.2);
}

TEST_F(PollerFixture,
       ThreeQueriesInARowWithoutAReplyMeanTheMeterIsNotAnswering) {
  struct Case {
    const char* name;
    std::vector<ChannelMeasurement> script;
    int queriesAsked;
  };
  const ChannelMeasurement none = Missing(SampleStatus::NoReply);
  const ChannelMeasurement gone = Missing(SampleStatus::Disconnected);
  const std::vector<Case> cases = {
      {"never a reply", {none}, 3},
      {"gone", {gone}, 3},
      {"replies missing and gone", {none, gone, none}, 3},
      {"a reply between resets the count",
       {none, none, Reading(7.0), none, none, none},
       6},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    meter.queries = {};
    meter.replies[kPh] = test.script;
    const StableValues waited = WaitForPh({0.01, 10s}, 5min);
    EXPECT_EQ(waited.outcome, WaitOutcome::NotAnswering);
    EXPECT_EQ(meter.queries[kPh], test.queriesAsked);
  }
}

TEST_F(PollerFixture, QueriesOfEveryWaitedChannelCountTowardsNotAnswering) {
  meter.replies[kMv] = {Missing(SampleStatus::NoReply)};
  meter.replies[kTemp] = {Missing(SampleStatus::NoReply)};
  const StableValues waited =
      WaitUntilStable(session, {kMv, kTemp}, std::nullopt, 5min);
  EXPECT_EQ(waited.outcome, WaitOutcome::NotAnswering);
  // The third unanswered query falls in the second round, which is
  // finished before the wait ends.
  EXPECT_EQ(meter.queries[kMv], 2);
  EXPECT_EQ(meter.queries[kTemp], 2);
}

TEST_F(PollerFixture, UnreadableRepliesAreAnswersAndTheWaitRunsToItsLimit) {
  meter.replies[kPh] = {Missing(SampleStatus::Unreadable)};
  const StableValues waited = WaitForPh({0.01, 1s}, 4s);
  EXPECT_EQ(waited.outcome, WaitOutcome::NotStable);
  EXPECT_GE(waited.waitedSeconds, 4);
  EXPECT_FALSE(waited.values[kPh]);
}

TEST_F(PollerFixture, ToldToWaitOnASilentMeterIsWaitedForToTheLimit) {
  meter.replies[kPh] = {Missing(SampleStatus::NoReply)};
  const StableValues waited = WaitForPh({0.01, 1s}, 10s, Unanswered::WaitOn);
  EXPECT_EQ(waited.outcome, WaitOutcome::NotStable);
  EXPECT_GE(waited.waitedSeconds, 10);
  EXPECT_LT(waited.waitedSeconds, 11.5);
  EXPECT_EQ(waited.lastProblem, SampleStatus::NoReply);
}

TEST_F(PollerFixture, DriftingReadingsAreNotStableWithinTheTimeLimit) {
  std::vector<ChannelMeasurement> drift;
  for (int step = 0; step < 200; ++step)
    drift.push_back(Reading(7 + 0.02 * step));
  meter.replies[kPh] = drift;
  const StableValues waited = WaitForPh({0.01, 1s}, 5s);
  EXPECT_EQ(waited.outcome, WaitOutcome::NotStable);
  EXPECT_GE(waited.waitedSeconds, 5);
  EXPECT_LT(waited.waitedSeconds, 5.15);
  const int asked = meter.queries[kPh];
  ASSERT_TRUE(waited.values[kPh]);
  EXPECT_NEAR(*waited.values[kPh], 7 + 0.02 * (asked - 1), 1e-9);
  // The window holds a second of readings, ten paces apart.
  EXPECT_NEAR(waited.spreads[kPh], 0.2, 0.021);
}

TEST_F(PollerFixture, AStopEndsTheWaitAfterTheRoundUnderWay) {
  session.stopRequested = AlwaysStopped;
  meter.replies[kPh] = {Reading(7.0)};
  const StableValues waited = WaitForPh({0.01, 1s}, 60s);
  EXPECT_EQ(waited.outcome, WaitOutcome::Stopped);
  EXPECT_EQ(meter.queries[kPh], 1);
  EXPECT_EQ(waited.values[kPh], 7.0);
}

TEST_F(PollerFixture, EveryChannelMustSettle) {
  meter.replies[kMv] = {Reading(12.5)};
  std::vector<ChannelMeasurement> warming;
  for (int step = 0; step < 30; ++step) warming.push_back(Reading(20 + step));
  warming.push_back(Reading(50));
  meter.replies[kTemp] = warming;
  const StableValues waited =
      WaitUntilStable(session, {kMv, kTemp}, StabilityCriterion{0.1, 1s}, 60s);
  EXPECT_EQ(waited.outcome, WaitOutcome::Stable);
  // The temperature settles at its 31st reading, three seconds in.
  EXPECT_GE(waited.waitedSeconds, 4);
  EXPECT_EQ(waited.values[kMv], 12.5);
  EXPECT_EQ(waited.values[kTemp], 50);
}

}  // namespace
