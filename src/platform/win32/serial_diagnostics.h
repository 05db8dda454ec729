#pragma once
// What the Windows serial device tells in the trace beyond the shared lines:
// why CreateFileA failed and what the user can do, the flow control found
// and the device control block as the driver took it.

#include <windows.h>

#include <string>

// The system's text for an error code, on one line without its final period.
std::string ErrorText(DWORD error);

// An opening that failed with `error` (GetLastError), with the usual cause.
void TraceOpenFailure(const std::string& deviceName, DWORD error);

void TraceFlowControlFoundIn(const DCB& found);

// The line settings that the driver runs with, read back from it, and the
// control block as a whole.
void TraceControlBlock(HANDLE handle);
