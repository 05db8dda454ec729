#pragma once
// The pure parts of the POSIX serial device, apart so that tests can reach
// them: which device a port name opens, and how line settings become termios
// flags.

#include <termios.h>

#include <string>
#include <string_view>

#include "platform/serial_device.h"

// Looks up one environment variable; nullptr when it is not set.
using EnvironmentLookup = const char* (*)(const char* name);

// Where a port name leads, and why: the device path, and the environment
// variable that was looked at for it.
enum class PortSource {
  Path,            // not a port name: the name is the path
  Variable,        // COMn_DEVICE named the device
  VariableEmpty,   // COMn_DEVICE set but empty: the default device
  VariableNotSet,  // COMn_DEVICE not set: the default device
};

struct ResolvedPort {
  std::string path;
  PortSource source = PortSource::Path;
  std::string variable;  // COMn_DEVICE for a port name; empty for a path
};

// "comN" with an optional ":" (any case, N from 1 to 999 written without a
// leading zero) opens the device named by the environment variable
// COMN_DEVICE when that is set and not empty, otherwise /dev/ttyS(N-1). Any
// other name is a path and is opened as it is.
ResolvedPort DevicePathForPortName(std::string_view portName,
                                   EnvironmentLookup lookup);

// Makes the line raw, as a serial port is for a program that talks to an
// instrument: no echo, no line editing, no signals from bytes, no character
// translation, no flow control of any kind, modem lines ignored, reads that
// take what is there. Speed, parity, data bits, stop bits and the hang-up at
// the last close stay as they are.
void MakeLineRaw(termios& settings);

// Changes the flags that `line` names. Returns false, with `settings`
// unchanged, when they cannot be expressed: a speed that termios has no
// constant for, mark or space parity where the system lacks them, 1.5 stop
// bits with other than 5 data bits, or 2 stop bits with 5 data bits.
bool ApplyLineSettingsToTermios(termios& settings, const LineSettings& line);

// The speed and frame of `settings`, for telling what a device took; a speed
// without a known constant reads as 0.
LineSettings LineSettingsOfTermios(const termios& settings);
