#pragma once
// Seam: the signals that ask a long session to end (Ctrl-C, SIGTERM, SIGHUP
// for a closed terminal), caught so that the session can finish its current
// row and report; a reader gone from a pipe shown as a failed write instead
// of killing the process; and standard input read so that a stop signal ends
// a wait for it at once.

#include <cstddef>

// Catches the stop signals from now on. A wait in progress may end early
// when one comes. A second stop signal ends the process at once, as if
// none were caught.
void CatchStopSignals();

// Whether a stop signal came since CatchStopSignals.
bool StopSignalled();

enum class InputRead { Bytes, End, Stopped };

// Reads what standard input has, at most `capacity` bytes, waiting until
// some come, the input ends (or fails) or a stop signal comes; `count` is
// the number of bytes read (Bytes only).
InputRead ReadInputUnlessStopped(char* buffer, std::size_t capacity,
                                 std::size_t& count);

// Whether standard input has something to read at once (a whole line, on a
// terminal that edits its lines), without waiting.
bool InputReadyNow();
