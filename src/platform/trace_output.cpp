#include "platform/trace_output.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/trace_system.h"

namespace {

enum class TraceState { NotRead, Off, On };

TraceState traceState = TraceState::NotRead;
std::uint64_t traceStartUs = 0;

// A fixed area, large enough for every trace line the program makes (a reply
// line of 255 bytes, each escaped in four, and its words), so that tracing
// needs no memory.
constexpr std::size_t kLineCapacity = 4096;

// "phm210", the milliseconds since the trace began with three decimals,
// right-aligned in ten places, and two blanks. Integer arithmetic only: the
// trace must not touch the floating-point state that the readings depend on.
std::size_t WritePrefix(char* line, std::uint64_t elapsedUs) {
  char milliseconds[24];
  const auto [end, error] = std::to_chars(
      milliseconds, milliseconds + sizeof milliseconds, elapsedUs / 1000);
  const auto digits = static_cast<std::size_t>(end - milliseconds);
  std::size_t length = 0;
  for (const char c : std::string_view("phm210 ")) line[length++] = c;
  for (std::size_t pad = digits; pad < 6; ++pad) line[length++] = ' ';
  for (std::size_t i = 0; i < digits; ++i) line[length++] = milliseconds[i];
  const auto fraction = static_cast<unsigned>(elapsedUs % 1000);
  line[length++] = '.';
  line[length++] = static_cast<char>('0' + fraction / 100);
  line[length++] = static_cast<char>('0' + fraction / 10 % 10);
  line[length++] = static_cast<char>('0' + fraction % 10);
  for (const char c : std::string_view(" ms  ")) line[length++] = c;
  return length;
}

}  // namespace

bool TraceEnabled() {
  if (traceState == TraceState::NotRead) {
    traceState = TraceAskedFor() ? TraceState::On : TraceState::Off;
    traceStartUs = TraceClockMicroseconds();
    if (traceState == TraceState::On) PrepareTraceStream();
  }
  return traceState == TraceState::On;
}

void TraceLine(const char* format, ...) {
  if (!TraceEnabled()) return;
  static char line[kLineCapacity];
  const std::size_t room = sizeof line - kTraceLineEnd.size();
  const std::size_t prefix =
      WritePrefix(line, TraceClockMicroseconds() - traceStartUs);
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  const int needed =
      std::vsnprintf(line + prefix, room - prefix, format, arguments);
  va_end(arguments);
  if (needed >= 0 && static_cast<std::size_t>(needed) >= room - prefix) {
    // Longer than the fixed area: where the C library says how long, the
    // line is made whole in memory of its size. (A library that answers -1
    // instead keeps the cut line below.)
    std::string whole(line, prefix);
    whole.resize(prefix + static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(whole.data() + prefix, static_cast<std::size_t>(needed) + 1,
                   format, again);
    va_end(again);
    whole.resize(prefix + static_cast<std::size_t>(needed));
    whole += kTraceLineEnd;
    WriteTraceLine(whole);
    return;
  }
  va_end(again);
  std::size_t length = prefix;
  if (needed > 0) {
    length += std::min(static_cast<std::size_t>(needed), room - prefix - 1);
  } else if (needed < 0) {
    line[room - 1] = '\0';  // such a library may leave a cut text open
    length += std::string_view(line + prefix).size();
  }
  for (const char c : kTraceLineEnd) line[length++] = c;
  WriteTraceLine(std::string_view(line, length));
}
