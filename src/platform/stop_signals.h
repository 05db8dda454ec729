#pragma once
// Seam: the signals that ask a long session to end (Ctrl-C, SIGTERM), caught
// so that the session can finish its current row and report; and a reader
// gone from a pipe shown as a failed write instead of killing the process.

// Catches the stop signals from now on. A wait in progress may end early
// when one comes.
void CatchStopSignals();

// Whether a stop signal came since CatchStopSignals.
bool StopSignalled();
