#pragma once
// Seam: a millisecond tick counter that wraps around every 2^32 ms, and the
// one way of waiting against it: a deadline.

#include <cstdint>

std::uint32_t TickCount();

// Lets `milliseconds` pass without using the processor; a signal may end the
// pause early.
void PauseMilliseconds(std::uint32_t milliseconds);

// A clock as a deadline reads it: the system's tick counter, or a test's.
using TickSource = std::uint32_t (*)();

// One time limit, counted from the moment it was started. Times are unsigned
// differences of the counter, so its wrap neither ends nor lengthens a wait.
// The limit has passed once more than `limitMs` milliseconds have gone by: a
// wait of 1000 ms still looks for its reply at the 1000th millisecond.
struct Deadline {
  TickSource clock;
  std::uint32_t start;
  std::uint32_t limitMs;
};

Deadline StartDeadline(std::uint32_t limitMs, TickSource clock = TickCount);

// Milliseconds since the start.
std::uint32_t Passed(const Deadline& deadline);

// Whether more than the limit has gone by.
bool Expired(const Deadline& deadline);

// Milliseconds until the deadline has passed; 0 once it has.
std::uint32_t Remaining(const Deadline& deadline);
