#pragma once
// What each operating system supplies to the trace; the lines themselves are
// made in one place (trace_output.cpp).

#include <cstdint>
#include <string_view>

// Whether PHM210_TRACE is set to a value other than empty or "0".
bool TraceAskedFor();

// A clock that only goes forward, in microseconds.
std::uint64_t TraceClockMicroseconds();

// Readies standard error for the trace, once, when tracing is on.
void PrepareTraceStream();

// Hands one whole line to standard error; what cannot be written is dropped.
void WriteTraceLine(std::string_view line);

// The line end that the system's tools expect.
extern const std::string_view kTraceLineEnd;
