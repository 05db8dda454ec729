#include "platform/tick_clock.h"

Deadline StartDeadline(std::uint32_t limitMs, TickSource clock) {
  return Deadline{clock, clock(), limitMs};
}

std::uint32_t Passed(const Deadline& deadline) {
  return deadline.clock() - deadline.start;
}

bool Expired(const Deadline& deadline) {
  return Passed(deadline) > deadline.limitMs;
}

std::uint32_t Remaining(const Deadline& deadline) {
  const std::uint32_t passed = Passed(deadline);
  if (passed > deadline.limitMs) return 0;
  // A limit of 2^32 - 1 ms would need one more than the counter holds.
  const std::uint32_t left = deadline.limitMs - passed;
  return left == UINT32_MAX ? left : left + 1;
}
