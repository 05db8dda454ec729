// The one deadline that every wait uses, against a clock the test sets.

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/tick_clock.h"

namespace {

std::uint32_t now = 0;
std::uint32_t TestClock() { return now; }

struct DeadlineCase {
  const char* what;
  std::uint32_t start;
  std::uint32_t limitMs;
  std::uint32_t later;  // milliseconds after the start
  bool expired;
  std::uint32_t remaining;
};

const DeadlineCase kCases[] = {
    {"at the start", 5000, 1000, 0, false, 1001},
    {"half way", 5000, 1000, 500, false, 501},
    // The reply is still looked for at the limit itself.
    {"at the limit", 5000, 1000, 1000, false, 1},
    {"just past the limit", 5000, 1000, 1001, true, 0},
    {"long past the limit", 5000, 1000, 90000, true, 0},
    {"counter wraps during the wait", 0xFFFFFF00u, 1000, 0x200, false, 489},
    {"counter wraps, limit passed", 0xFFFFFF00u, 1000, 1500, true, 0},
    {"no time at all", 7, 0, 0, false, 1},
    {"no time at all, then a tick", 7, 0, 1, true, 0},
    {"the longest limit", 0, UINT32_MAX, 10, false, UINT32_MAX - 9},
    {"the longest limit at its start", 0, UINT32_MAX, 0, false, UINT32_MAX},
};

TEST(Deadline, PassedExpiredAndRemaining) {
  for (const DeadlineCase& c : kCases) {
    SCOPED_TRACE(c.what);
    now = c.start;
    const Deadline deadline = StartDeadline(c.limitMs, TestClock);
    EXPECT_EQ(deadline.start, c.start);
    now = c.start + c.later;  // wraps as the counter does
    EXPECT_EQ(Passed(deadline), c.later);
    EXPECT_EQ(Expired(deadline), c.expired);
    EXPECT_EQ(Remaining(deadline), c.remaining);
  }
}

TEST(Deadline, TheSystemClockIsTheDefault) {
  const Deadline deadline = StartDeadline(60000);
  EXPECT_FALSE(Expired(deadline));
  EXPECT_LE(Passed(deadline), 60000u);
}

}  // namespace
