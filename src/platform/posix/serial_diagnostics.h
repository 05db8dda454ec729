#pragma once
// What the POSIX serial device tells in the trace beyond the shared lines:
// where a port name led, why an opening failed and what the user can do
// about it, the flow control found and the line as the device took it.

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

#include "platform/posix/serial_posix.h"

// What a path that is not a character device names: "a regular file", ...
const char* KindOfNonDevice(mode_t mode);

// The device a port name became, why, and where a link leads.
void TraceDevicePath(const char* portName, const ResolvedPort& port);

// An opening that failed with `error` (an errno value), with the usual
// cause and remedy: no device, no permission (who may, and how to become
// one), no port behind the name.
void TraceOpenFailure(const std::string& path, int error);

void TraceFlowControlFoundOn(const termios& found);

// The line settings that the device runs with, read back from it.
void TraceLineNow(int descriptor);
