// electrode against a scripted meter: the buffers' readings as the poller
// takes them, and the result the check prints. The lines that say "the
// buffer is in" come from the session's input, here a script.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "lab/common/exit_status.h"
#include "lab/electrode/electrode_command.h"
#include "scripted_meter.h"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMv = 1, kTemp = 2;  // in kLabChannels

// The lines of `text` as a person would type them: each ended by a line
// end, a last one without it taken all the same.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    if (end == std::string::npos) {
      lines.push_back(text.substr(from));
      break;
    }
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

struct ElectrodeOutcome {
  int status;
  std::string out, err;
};

struct ElectrodeFixture : ::testing::Test {
  ScriptedClock clock;
  ScriptedMeter meter{clock};

  ElectrodeOutcome Check(const std::string& input,
                         std::vector<double> buffers = {4.0, 7.0},
                         Duration timeout = 10s) {
    ElectrodeRequest request;
    request.port = "/dev/scripted";
    request.buffers.nominal = buffers;  // custom values, as given
    request.criterion = StabilityCriterion{0.5, 1s};
    request.timeout = timeout;
    ScriptedInput typed(LinesOf(input));
    LabSession session{meter, clock, NeverStopped, typed};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = RunElectrode(request, session);
    std::string out = ::testing::internal::GetCapturedStdout();
    return {status, out, ::testing::internal::GetCapturedStderr()};
  }
};

TEST_F(ElectrodeFixture, TwoStableBuffersGiveTheSlopeAndOffset) {
  // The first buffer is stable after a second; the electrode is in the
  // second half a second later.
  meter.replies[kMv] = {Reading(177.5)};
  meter.changes[kMv] = {{1500ms, Reading(0.0)}};
  meter.replies[kTemp] = {Reading(25.0)};
  const ElectrodeOutcome check = Check("\n\n");
  EXPECT_EQ(check.status, kExitDone);
  EXPECT_EQ(check.out,
            "buffers: custom values, taken as given\n"
            "  pH 4.00: 4.00 at 25.0 degC, 177.5 mV, stable after 1.0 s\n"
            "  pH 7.00: 7.00 at 25.0 degC, 0 mV, stable after 1.5 s\n"
            "slope: -59.17 mV/pH, 100.0 % of -59.16 at 25.0 degC\n"
            "offset: 0.0 mV at pH 7\n"
            "zero point: pH 7.00\n"
            "response: 1.5 s at the slowest (pH 7.00)\n"
            "verdict: good\n");
  EXPECT_NE(check.err.find("pH 4 buffer: 177.5 mV at 25 degC"),
            std::string::npos)
      << check.err;
  EXPECT_NE(check.err.find("pH 7 buffer: 0 mV at 25 degC"), std::string::npos)
      << check.err;
}

// An electrode whose potential creeps towards the buffer's with a time
// constant of 15 s settles only after some 45 s: slope and offset pass, the
// response does not.
TEST_F(ElectrodeFixture, SlowElectrodeIsWarnedOfWithItsSeconds) {
  meter.replies[kMv] = {Reading(177.5)};
  meter.replies[kTemp] = {Reading(25.0)};
  const Duration moved = 1500ms;
  for (int tenth = 0; tenth <= 1200; ++tenth) {
    const double seconds = tenth / 10.0;
    meter.changes[kMv].push_back(
        {moved + std::chrono::milliseconds(tenth * 100),
         Reading(std::round(177.5 * std::exp(-seconds / 15) * 10) / 10)});
  }
  const ElectrodeOutcome check = Check("\n\n", {4.0, 7.0}, 120s);
  EXPECT_EQ(check.status, kExitDone) << check.err;
  const std::size_t response = check.out.find("response: ");
  ASSERT_NE(response, std::string::npos) << check.out;
  const double seconds = std::stod(check.out.substr(response + 10));
  EXPECT_GT(seconds, 30) << check.out;
  EXPECT_LT(seconds, 60) << check.out;
  EXPECT_NE(check.out.find(" s at the slowest (pH 7.00), slow: more than 30 "
                           "s\nverdict: warn\n"),
            std::string::npos)
      << check.out;
}

// Input that ends before the last buffer named leaves the check
// incomplete: its figures are shown, the electrode is not judged.
TEST_F(ElectrodeFixture, FewerBuffersThanNamedIsIncomplete) {
  meter.replies[kMv] = {Reading(177.5)};
  meter.changes[kMv] = {{1500ms, Reading(0.0)}};
  meter.replies[kTemp] = {Reading(25.0)};
  const ElectrodeOutcome check = Check("\n\n", {4.0, 7.0, 10.0});
  EXPECT_NE(check.out.find("verdict: incomplete: the input ended before the "
                           "pH 10 buffer; the electrode is not judged\n"),
            std::string::npos)
      << check.out;
  EXPECT_EQ(check.out.find("verdict: good"), std::string::npos);
}

TEST_F(ElectrodeFixture, MeterFallingSilentInABufferIsNamed) {
  meter.replies[kMv] = {Reading(177.5)};
  meter.replies[kTemp] = {Reading(25.0)};
  meter.changes[kMv] = {{1500ms, Missing(SampleStatus::NoReply)}};
  meter.changes[kTemp] = meter.changes[kMv];
  const ElectrodeOutcome check = Check("\n\n");
  EXPECT_EQ(check.status, kExitNoReading);
  EXPECT_EQ(check.out, "");
  EXPECT_NE(check.err.find("pH 7 buffer: the meter does not answer (3 queries "
                           "in a row without a reply)"),
            std::string::npos)
      << check.err;
}

}  // namespace
