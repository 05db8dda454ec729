#include "platform/terminal.h"

#include <unistd.h>

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }
