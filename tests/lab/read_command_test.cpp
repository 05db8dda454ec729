// read against a scripted meter: what it prints, says and returns, at once
// and with --stable.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "lab/common/exit_status.h"
#include "lab/acquisition/read_command.h"
#include "lab/session/stable_wait.h"
#include "lab/common/value_text.h"
#include "scripted_meter.h"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kPh = 0, kMv = 1;  // in kLabChannels

struct ReadOutcome {
  int status;
  std::string out, err;
};

struct ReadFixture : ::testing::Test {
  ScriptedClock clock;
  ScriptedMeter meter{clock};
  ScriptedInput input;
  LabSession session{meter, clock, NeverStopped, input};

  ReadOutcome Read(ChannelSet channels, bool stable) {
    ReadRequest request;
    request.port = "/dev/scripted";
    request.channels = std::move(channels);
    request.stable = stable;
    request.criterion = StabilityCriterion{0.01, 1s};
    request.timeout = 5s;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = RunRead(request, session);
    std::string out = ::testing::internal::GetCapturedStdout();
    return {status, out, ::testing::internal::GetCapturedStderr()};
  }
};

std::vector<ChannelMeasurement> Drift() {
  std::vector<ChannelMeasurement> drift;
  for (int step = 0; step < 200; ++step) {
    drift.push_back(Reading(7 + 0.02 * step));
  }
  return drift;
}

TEST_F(ReadFixture, StableReadingIsPrintedOnceSettled) {
  meter.replies[kPh] = {Reading(6.98), Reading(7.0), Reading(7.0)};
  const ReadOutcome read = Read({kPh}, true);
  EXPECT_EQ(read.status, kExitDone);
  EXPECT_EQ(read.out, "7\n");
  EXPECT_EQ(read.err, "");
  EXPECT_GE(clock.now, 1s);
}

TEST_F(ReadFixture, NotStableInTimeNamesTheLastReadingsAndTheirSpread) {
  meter.replies[kPh] = Drift();
  meter.replies[kMv] = {Reading(12.5)};
  const ReadOutcome read = Read({kPh, kMv}, true);
  EXPECT_EQ(read.status, kExitNotStable);
  EXPECT_EQ(read.out, "");
  const double lastPh = 7 + 0.02 * (meter.queries[kPh] - 1);
  EXPECT_EQ(read.err, "phm210-lab: not stable within 5s; last ph " +
                          LocaleText(lastPh) +
                          " (spread 0.2) mv 12.5 (spread 0)\n");
}

TEST_F(ReadFixture, StopBeforeStableSaysSo) {
  session.stopRequested = AlwaysStopped;
  meter.replies[kPh] = Drift();
  const ReadOutcome read = Read({kPh}, true);
  EXPECT_EQ(read.status, kExitNotStable);
  EXPECT_EQ(read.err,
            "phm210-lab: stopped before stable; last ph 7 (spread 0)\n");
}

// A meter that is silent may answer before the time limit: read waits for
// it rather than giving up after a few queries.
TEST_F(ReadFixture, SilentMeterIsWaitedForToTheTimeLimit) {
  meter.replies[kPh] = {Missing(SampleStatus::NoReply)};
  const ReadOutcome read = Read({kPh}, true);
  EXPECT_EQ(read.status, kExitNoReading);
  EXPECT_EQ(read.err,
            "phm210-lab: no usable reading of ph on /dev/scripted within 5s: "
            "no-reply\n");
  EXPECT_GT(meter.queries[kPh], kUnansweredQueriesLimit);
  EXPECT_GE(clock.now, 5s);
}

TEST_F(ReadFixture, ReadOnceTakesOneReplyPerChannel) {
  struct Case {
    const char* name;
    ChannelMeasurement reply;
    int status;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {"reading", Reading(7.01), kExitDone, "7.01\n", ""},
      {"unreadable", Missing(SampleStatus::Unreadable), kExitNoReading, "",
       "phm210-lab: no usable reading of ph on /dev/scripted: unreadable\n"},
      {"no reply", Missing(SampleStatus::NoReply), kExitNoReading, "",
       "phm210-lab: no usable reading of ph on /dev/scripted: no-reply\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    meter.queries = {};
    meter.replies[kPh] = {test.reply};
    const ReadOutcome read = Read({kPh}, false);
    EXPECT_EQ(read.status, test.status);
    EXPECT_EQ(read.out, test.out);
    EXPECT_EQ(read.err, test.err);
    EXPECT_EQ(meter.queries[kPh], 1);
  }
}

TEST_F(ReadFixture, PortThatDoesNotOpenIsNamedWithItsProblem) {
  meter.opens = false;
  const ReadOutcome read = Read({kPh}, true);
  EXPECT_EQ(read.status, kExitNoReading);
  EXPECT_EQ(read.err,
            "phm210-lab: no reading: the port /dev/scripted is a script that "
            "does not open\n");
  EXPECT_EQ(meter.queries[kPh], 0);
}

}  // namespace
