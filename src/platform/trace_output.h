#pragma once
// Seam: the opt-in trace on standard error, asked for with PHM210_TRACE set
// to a value other than empty or "0" in the environment. The variable is read
// once, at the first call of either function; without it nothing is ever
// written to standard error.
//
// Each trace line starts with "phm210", the milliseconds since the trace
// began (three decimals) and two blanks, and is handed over whole in one
// write, so that a line survives the run ending right after it.


// Whether this run was asked to trace.
bool TraceEnabled();

// Writes one trace line (the prefix before and a line end after it) when
// tracing; else nothing. A line that cannot be written is dropped: the trace
// never changes what the run does.
[[gnu::format(printf, 1, 2)]] void TraceLine(const char* format, ...);
