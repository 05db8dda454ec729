#pragma once
// The serial link: one serial port at a time. The caller sets the port name
// and the line settings, opens the port, sends a text, receives one
// CR-terminated reply line within the time limit and closes the port.
//
// No operation reports a failure: a port that cannot be opened, refuses its
// settings or goes away shows only as a missing reply, after the time limit.

#include <cstdint>

#include "base/counted_text.h"
#include "platform/serial_device.h"
#include "platform/tick_clock.h"

// Device name of the port to open: "comN" or "comN:" in any case, or a path
// (how a name becomes a device is the platform's matter). Initially "Com1:".
extern CountedText PortName;

// Line settings in the form "baud=9600 parity=n data=8 stop=1 ", followed by
// the text's own NUL byte, which counts in its length. Settings it does not
// name stay as the port has them; a text that cannot be read changes none.
// Initially "baud=1200 parity=e data=7 stop=1" and its NUL (33 bytes).
extern CountedText PortSettings;

// Time limit in milliseconds of a reply line, of each write and of the wait
// for a port that another process holds. Initially 1000.
extern std::uint16_t TimeoutMs;

// Opens the port named by `PortName` for this process alone and configures
// it from `PortSettings`, waiting up to `TimeoutMs` while another process
// holds it. Bytes received before are discarded.
void OpenPort();

// Sends the bytes of `text` unchanged (the caller includes any CR).
void SendText(const CountedText& text);

// The number of received bytes waiting to be read (its low 16 bits).
std::uint16_t BytesWaiting();

// Receives bytes until a CR or until `TimeoutMs` has passed, keeping at most
// 255 of them. After an `OpenPort` that did not open the port, the first
// reply's time limit counts from the opening, so that a port held by another
// process costs its one wait, not a second one for a reply that cannot come.
// `line` becomes the bytes before the CR, or the empty text when no CR came in
// time (even when other bytes came); a line that holds 255 bytes before its CR
// can never end. Bytes after the CR that were already waiting may be taken and
// dropped; the others stay queued. Waiting for bytes lets the time pass without
// using the processor.
void ReceiveLine(CountedText& line);

// Closes the port; received bytes that were not read are discarded. Returns
// whether the close succeeded.
bool ClosePort();

// For tests: the millisecond clock that `ReceiveLine` measures its time limit
// with, and the pause it lets time pass with when no byte can end the line;
// nullptr restores the system's own.
using PauseSource = void (*)(std::uint32_t milliseconds);
void SetReceiveLineClock(TickSource clock, PauseSource pause = nullptr);

// For a program that holds the port over many exchanges.

// Whether the port is open and has not gone away (hang-up, read or write
// error) since it was opened.
bool PortIsUsable();

// Reads and drops the received bytes that are waiting, so that a reply that
// came too late is never taken for the answer to the next query. Returns how
// many were dropped.
std::size_t DiscardWaitingInput();

// The device of the port, lent to a program that looks at the line itself
// (a diagnosis: the bytes of a reply as they come, the line's settings);
// the link keeps it open and closes it.
SerialDevice& HeldPortDevice();
