#include "platform/standard_output.h"

#include <windows.h>

#include "platform/win32/whole_write.h"

static_assert(kWriteFaultError == ERROR_WRITE_FAULT);

namespace {

HANDLE standardOutput = INVALID_HANDLE_VALUE;

WriteAttempt WriteToStandardOutput(const char* bytes, std::size_t count) {
  DWORD written = 0;
  if (!WriteFile(standardOutput, bytes, static_cast<DWORD>(count), &written,
                 nullptr)) {
    return {false, 0, static_cast<std::int32_t>(GetLastError())};
  }
  return {true, written, 0};
}

}  // namespace

OutputKind OpenStandardOutput() {
  const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  if (handle == INVALID_HANDLE_VALUE) return OutputKind::Unavailable;
  // An absent or invalid handle also has the unknown kind; either way the
  // handle is given back and nothing is ever written to it.
  const DWORD kind = GetFileType(handle);
  if (kind == FILE_TYPE_UNKNOWN) {
    CloseHandle(handle);
    return OutputKind::Unavailable;
  }
  standardOutput = handle;
  return kind == FILE_TYPE_CHAR ? OutputKind::CharacterDevice
                                : OutputKind::Other;
}

std::int32_t WriteStandardOutput(const char* bytes, std::size_t count) {
  return WriteWhole(bytes, count, WriteToStandardOutput);
}
