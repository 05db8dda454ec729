#include "lab/common/input_lines.h"

#include <algorithm>

#include "platform/stop_signals.h"

LineOutcome NextInputLine(InputLines& input, std::string& line) {
  line.clear();
  bool tooLong = false;
  bool started = false;  // some byte of this line was read
  for (;;) {
    if (input.next == input.end) {
      if (input.ended) break;
      std::size_t count = 0;
      const InputRead read =
          ReadInputUnlessStopped(input.chunk.data(), input.chunk.size(), count);
      if (read == InputRead::Stopped) return LineOutcome::Stopped;
      if (read == InputRead::End) {
        input.ended = true;
        break;
      }
      input.next = 0;
      input.end = count;
    }
    const char* from = input.chunk.data() + input.next;
    const char* to = input.chunk.data() + input.end;
    const char* lineEnd = std::find(from, to, '\n');
    started = true;
    // Only the bound's worth is kept: the rest of a long line is passed by.
    const std::size_t room = kLongestInputLine - line.size();
    const std::size_t piece = static_cast<std::size_t>(lineEnd - from);
    line.append(from, std::min(piece, room));
    tooLong = tooLong || piece > room;
    input.next = static_cast<std::size_t>(lineEnd - input.chunk.data());
    if (lineEnd != to) {
      ++input.next;
      ++input.lineNumber;
      return tooLong ? LineOutcome::TooLong : LineOutcome::Line;
    }
  }
  // The input ended: a last line without its end is a line all the same.
  if (!started) return LineOutcome::End;
  ++input.lineNumber;
  return tooLong ? LineOutcome::TooLong : LineOutcome::Line;
}
