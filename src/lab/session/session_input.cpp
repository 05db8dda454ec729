#include "lab/session/session_input.h"

#include <fmt/format.h>

#include <algorithm>

#include "lab/common/live_status.h"
#include "lab/common/quoted_input.h"
#include "platform/stop_signals.h"
#include "platform/terminal.h"

LineOutcome StandardInput::NextLine(std::string& line) {
  return NextInputLine(lines_, line);
}

bool StandardInput::Interactive() const { return StandardInputIsTerminal(); }

bool StandardInput::WaitCancelled() {
  if (!Interactive()) return false;
  const char* from = lines_.chunk.data() + lines_.next;
  const char* to = lines_.chunk.data() + lines_.end;
  // A line already read ahead, or one the terminal has whole.
  if (std::find(from, to, '\n') == to && !InputReadyNow()) return false;
  std::string line;
  const LineOutcome read = NextLine(line);
  if (read == LineOutcome::Line) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    const std::size_t last = line.find_last_not_of(" \t\r");
    const std::string word =
        first == std::string::npos ? "" : line.substr(first, last - first + 1);
    if (word == kCancelWord || word == "cancel") return true;
  }
  if (read == LineOutcome::Line || read == LineOutcome::TooLong) {
    Message(
        fmt::format("{} passed by: waiting for stability ({} and Enter "
                    "gives up the wait)",
                    QuotedInput(line), kCancelWord));
  }
  return false;
}
