#include <windows.h>

#include "platform/trace_system.h"

bool TraceAskedFor() {
  char value[8];
  const DWORD length =
      GetEnvironmentVariableA("PHM210_TRACE", value, sizeof value);
  // 0: not set, or empty. A value too long for the buffer is no "0".
  if (length == 0) return false;
  if (length >= sizeof value) return true;
  return !(length == 1 && value[0] == '0');
}

std::uint64_t TraceClockMicroseconds() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER counter;
  if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0 ||
      !QueryPerformanceCounter(&counter)) {
    return static_cast<std::uint64_t>(GetTickCount()) * 1000u;
  }
  const auto ticks = static_cast<std::uint64_t>(counter.QuadPart);
  const auto perSecond = static_cast<std::uint64_t>(frequency.QuadPart);
  // Split so that the product cannot overflow for any uptime.
  return ticks / perSecond * 1000000u +
         ticks % perSecond * 1000000u / perSecond;
}

void PrepareTraceStream() {}

void WriteTraceLine(std::string_view line) {
  const HANDLE errorOutput = GetStdHandle(STD_ERROR_HANDLE);
  if (errorOutput == nullptr || errorOutput == INVALID_HANDLE_VALUE) return;
  const char* bytes = line.data();
  std::size_t count = line.size();
  while (count > 0) {
    DWORD written = 0;
    if (!WriteFile(errorOutput, bytes, static_cast<DWORD>(count), &written,
                   nullptr) ||
        written == 0) {
      return;
    }
    bytes += written;
    count -= written;
  }
}

// A Windows console and its tools expect CR LF.
const std::string_view kTraceLineEnd = "\r\n";
