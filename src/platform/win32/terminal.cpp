#include "platform/terminal.h"

#include <windows.h>

// A console answers GetConsoleMode; a file or a pipe does not.
bool StandardInputIsTerminal() {
  const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetConsoleMode(handle, &mode) != 0;
}
