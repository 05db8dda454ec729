#pragma once
// Seam: a millisecond tick counter that wraps around every 2^32 ms, so
// elapsed times must be taken as unsigned differences.

#include <cstdint>

std::uint32_t TickCount();

// Lets `milliseconds` pass without using the processor; a signal may end the
// pause early.
void PauseMilliseconds(std::uint32_t milliseconds);
