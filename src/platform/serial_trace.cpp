#include "platform/serial_trace.h"

#include "base/escaped_bytes.h"
#include "platform/trace_output.h"

const char* ParityName(Parity parity) {
  switch (parity) {
    case Parity::None:
      return "none";
    case Parity::Even:
      return "even";
    case Parity::Odd:
      return "odd";
    case Parity::Mark:
      return "mark";
    case Parity::Space:
      return "space";
  }
  return "?";
}

const char* StopBitsName(StopBits stopBits) {
  switch (stopBits) {
    case StopBits::One:
      return "1 stop bit";
    case StopBits::OneAndHalf:
      return "1.5 stop bits";
    case StopBits::Two:
      return "2 stop bits";
  }
  return "?";
}

void TracePortDevice(const char* portName, const std::string& device,
                     const std::string& source) {
  TraceLine("port %s is %s (%s)", QuotedBytes(portName).c_str(), device.c_str(),
            source.c_str());
}

void TraceNotAPort(const std::string& device, const char* why) {
  TraceLine("%s is not a serial port (%s): it is not used", device.c_str(),
            why);
  TraceNoPortNoReply();
}

void TraceHeld(const std::string& device, const char* holder,
               std::uint32_t waitMs) {
  TraceLine("%s is held by %s; waiting up to %u ms for it", device.c_str(),
            holder, static_cast<unsigned>(waitMs));
}

void TraceStillHeld(std::uint32_t elapsedMs) {
  TraceLine(
      "still held after %u ms: giving up; the reply will be empty after the "
      "time limit",
      static_cast<unsigned>(elapsedMs));
}

void TraceOpened(const std::string& device, std::uint32_t waitedMs) {
  if (waitedMs > 0) {
    TraceLine("open %s: done after %u ms of waiting", device.c_str(),
              static_cast<unsigned>(waitedMs));
  } else {
    TraceLine("open %s: done", device.c_str());
  }
}

void TraceFlowControlFound(const std::string& flows) {
  if (flows.empty()) return;
  TraceLine(
      "the line had flow control on (%s): off for this exchange, back as "
      "found at the close",
      flows.c_str());
}

void TraceLineNow(const LineSettings& now) {
  TraceLine("the line now runs at %u baud, %u data bits, parity %s, %s",
            static_cast<unsigned>(now.baudRate.value_or(0)),
            static_cast<unsigned>(now.dataBits.value_or(0)),
            ParityName(now.parity.value_or(Parity::None)),
            StopBitsName(now.stopBits.value_or(StopBits::One)));
}

void TraceNoPortNoReply() {
  TraceLine(
      "without a port no bytes arrive: the reply will be empty after the "
      "time limit");
}
