#include "platform/standard_error.h"

#include <windows.h>

#include "platform/win32/whole_write.h"

namespace {

WriteAttempt WriteToStandardError(const char* bytes, std::size_t count) {
  DWORD written = 0;
  if (!WriteFile(GetStdHandle(STD_ERROR_HANDLE), bytes,
                 static_cast<DWORD>(count), &written, nullptr)) {
    return {false, 0, static_cast<std::int32_t>(GetLastError())};
  }
  return {true, written, 0};
}

}  // namespace

// A console answers GetConsoleMode; a file, a pipe or a serial device
// does not.
bool StandardErrorIsTerminal() {
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetConsoleMode(handle, &mode) != 0;
}

void WriteStandardError(std::string_view bytes) {
  WriteWhole(bytes.data(), bytes.size(), WriteToStandardError);
}
