#include "lab/session/session_input.h"

#include "platform/terminal.h"

LineOutcome StandardInput::NextLine(std::string& line) {
  return NextInputLine(lines_, line);
}

bool StandardInput::Interactive() const { return StandardInputIsTerminal(); }
