#pragma once
// The lines a person types (or a script pipes) into titrate and electrode,
// read with a bound: a line too long to be meant is skipped without being
// held, and a stop signal ends the wait for a line at once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The longest line taken; longer ones are named and skipped.
inline constexpr std::size_t kLongestInputLine = 4096;

struct InputLines {
  std::array<char, 4096> chunk{};
  std::size_t next = 0;  // the first byte of `chunk` not yet taken
  std::size_t end = 0;   // the end of what `chunk` holds
  bool ended = false;
  std::uint64_t lineNumber = 0;  // of the line last returned
};

enum class LineOutcome {
  Line,     // `line` holds it, without its end
  TooLong,  // `line` holds its first kLongestInputLine bytes
  End,      // the input ended
  Stopped,  // a stop signal came
};

LineOutcome NextInputLine(InputLines& input, std::string& line);
