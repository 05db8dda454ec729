#pragma once
// The pure parts of the POSIX serial device, apart so that tests can reach
// them: how line settings become termios flags (which device a port name
// opens is in the port facts' seam).

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>

#include "platform/port_facts.h"
#include "platform/serial_device.h"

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

// Whether a character device number may be a terminal's, asked of the
// kernel's list of devices by class before the device is opened (true where
// the list cannot say: the opened descriptor decides then).
bool MayBeATerminal(dev_t device);

// The speed and frame of `settings`, for telling what a device took; a speed
// without a known constant reads as 0.
LineSettings LineSettingsOfTermios(const termios& settings);
