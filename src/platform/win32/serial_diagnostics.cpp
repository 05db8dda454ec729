#include "platform/win32/serial_diagnostics.h"

#include "platform/serial_trace.h"
#include "platform/trace_output.h"

namespace {

// Flow control that another program left on the line is switched off for
// the exchange: a meter that does not drive CTS, or a stray XOFF, would hold
// the query back.
std::string FlowControlNames(const DCB& found) {
  std::string flows;
  const auto add = [&flows](const char* name) {
    flows += flows.empty() ? name : std::string(" ") + name;
  };
  if (found.fOutxCtsFlow) add("CTS");
  if (found.fOutxDsrFlow) add("DSR");
  if (found.fRtsControl == RTS_CONTROL_HANDSHAKE) add("RTS-handshake");
  if (found.fDtrControl == DTR_CONTROL_HANDSHAKE) add("DTR-handshake");
  if (found.fOutX) add("XON/XOFF-out");
  if (found.fInX) add("XON/XOFF-in");
  return flows;
}

Parity ParityOf(BYTE code) {
  switch (code) {
    case EVENPARITY:
      return Parity::Even;
    case ODDPARITY:
      return Parity::Odd;
    case MARKPARITY:
      return Parity::Mark;
    case SPACEPARITY:
      return Parity::Space;
    default:
      return Parity::None;
  }
}

}  // namespace

// The system's text for an error code, on one line without its final period.
std::string ErrorText(DWORD error) {
  char text[512];
  DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                        text[length - 1] == ' ' || text[length - 1] == '.')) {
    --length;
  }
  return length > 0 ? std::string(text, length) : "unknown error";
}

void TraceOpenFailure(const std::string& deviceName, DWORD error) {
  TraceLine("CreateFileA %s: failed: %s (error %lu)", deviceName.c_str(),
            ErrorText(error).c_str(), static_cast<unsigned long>(error));
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    TraceLine(
        "no such port: the adapter is not plugged in, or the number is "
        "wrong; the Device Manager lists the COM ports present");
  }
  TraceNoPortNoReply();
}

// What the driver took, read back from it, and the control block as a whole
// for whoever compares it with a port that works.
void TraceControlBlock(HANDLE handle) {
  DCB now{};
  now.DCBlength = sizeof now;
  if (!GetCommState(handle, &now)) return;
  LineSettings settings;
  settings.baudRate = now.BaudRate;
  settings.dataBits = now.ByteSize;
  settings.parity = ParityOf(now.Parity);
  settings.stopBits = now.StopBits == TWOSTOPBITS    ? StopBits::Two
                      : now.StopBits == ONE5STOPBITS ? StopBits::OneAndHalf
                                                     : StopBits::One;
  TraceLineNow(settings);
  TraceLine(
      "device control block: BaudRate %lu, ByteSize %u, Parity %u, StopBits "
      "%u, fBinary %u, fParity %u, fOutxCtsFlow %u, fOutxDsrFlow %u, "
      "fDtrControl %u, fRtsControl %u, fOutX %u, fInX %u",
      static_cast<unsigned long>(now.BaudRate), now.ByteSize, now.Parity,
      now.StopBits, now.fBinary, now.fParity, now.fOutxCtsFlow,
      now.fOutxDsrFlow, now.fDtrControl, now.fRtsControl, now.fOutX, now.fInX);
}

void TraceFlowControlFoundIn(const DCB& found) {
  TraceFlowControlFound(FlowControlNames(found));
}
