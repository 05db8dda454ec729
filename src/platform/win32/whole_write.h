#pragma once
// How a block of bytes reaches standard output through WriteFile calls,
// apart from the call itself, so that the rule can be tested on every
// platform.

#include <cstddef>
#include <cstdint>

// ERROR_WRITE_FAULT: the code kept for a hand-over that failed without the
// system naming a cause.
inline constexpr std::int32_t kWriteFaultError = 29;

// The most bytes one WriteFile call is given.
inline constexpr std::size_t kLargestWrite = 0x7FFFFFFF;

// What one WriteFile call did: bytes taken, or the system's error code.
struct WriteAttempt {
  bool succeeded;
  std::size_t written;
  std::int32_t error;
};

using WriteSome = WriteAttempt (*)(const char* bytes, std::size_t count);

// Hands all `count` bytes over, continuing after a short write, so that a
// line never reaches its reader cut. Returns 0 once every byte is taken;
// otherwise a nonzero error code: the failed call's, or kWriteFaultError
// for a call that failed without one, took nothing or claimed more than it
// was given.
std::int32_t WriteWhole(const char* bytes, std::size_t count,
                        WriteSome writeSome);
