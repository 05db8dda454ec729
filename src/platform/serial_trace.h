#pragma once
// The trace lines that tell how a serial device was opened and set, worded
// the same on every system; each system's device supplies the facts.

#include <cstdint>
#include <string>

#include "platform/serial_device.h"

// The names the trace gives a parity ("none", "even", ...) and stop bits
// ("1 stop bit", "1.5 stop bits", "2 stop bits").
const char* ParityName(Parity parity);
const char* StopBitsName(StopBits stopBits);

// Where a port name led: `source` says why (which variable, or a path taken
// as it is).
void TracePortDevice(const char* portName, const std::string& device,
                     const std::string& source);

// The named device exists but is no serial line this run may use.
void TraceNotAPort(const std::string& device, const char* why);

// Another process holds the device: the first refusal, and the end of the
// wait for it.
void TraceHeld(const std::string& device, const char* holder,
               std::uint32_t waitMs);
void TraceStillHeld(std::uint32_t elapsedMs);

// The device is this run's, after `waitedMs` of waiting for another holder
// (0: none).
void TraceOpened(const std::string& device, std::uint32_t waitedMs);

// Flow control that another program left on the line (`flows` names each
// kind, blank-separated; empty: none, and nothing is traced).
void TraceFlowControlFound(const std::string& flows);

// The settings that the device really runs with, read back from it.
void TraceLineNow(const LineSettings& now);

// The closing trace line of a device that could not be used.
void TraceNoPortNoReply();
