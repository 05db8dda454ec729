#include "ucommw32/ucommw32.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/serial_device.h"
#include "platform/tick_clock.h"
#include "platform/trace_output.h"
#include "ucommw32/line_settings_text.h"

namespace {

constexpr char kLineEnd = '\r';

SerialDevice PortDevice;
TickSource ReceiveLineClock = TickCount;

CountedText InitialText(std::string_view bytes) {
  CountedText text;
  AssignCountedText(text, bytes);
  return text;
}

// The bytes of a counted text up to its first NUL, as the zero-terminated
// string that the operating system takes.
std::string ZeroTerminated(const CountedText& text) {
  const std::string_view bytes = View(text);
  return std::string(bytes.substr(0, bytes.find('\0')));
}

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
      return "1";
    case StopBits::OneAndHalf:
      return "1.5";
    case StopBits::Two:
      return "2";
  }
  return "?";
}

// The settings that a settings text names; the others stay as they are.
std::string SettingsDescription(const LineSettings& settings) {
  std::string text;
  const auto add = [&text](const std::string& part) {
    text += text.empty() ? part : ", " + part;
  };
  if (settings.baudRate) add(std::to_string(*settings.baudRate) + " baud");
  if (settings.parity)
    add(std::string("parity ") + ParityName(*settings.parity));
  if (settings.dataBits) add(std::to_string(*settings.dataBits) + " data bits");
  if (settings.stopBits) {
    const bool one = *settings.stopBits == StopBits::One;
    add(std::string(StopBitsName(*settings.stopBits)) +
        (one ? " stop bit" : " stop bits"));
  }
  return text.empty() ? "nothing" : text;
}

// Bytes taken from the port in one go, shown as one trace line when the
// reading pauses or ends, so that the trace shows how the reply arrived.
void TraceReceived(std::string& bytes) {
  if (bytes.empty()) return;
  TraceLine("received %u byte%s %s", static_cast<unsigned>(bytes.size()),
            bytes.size() == 1 ? "" : "s", TraceQuoted(bytes).c_str());
  bytes.clear();
}

}  // namespace

CountedText PortName = InitialText("Com1:");
CountedText PortSettings =
    InitialText(std::string_view("baud=1200 parity=e data=7 stop=1\0", 33));
std::uint16_t TimeoutMs = 1000;

void SetReceiveLineClock(TickSource clock) {
  ReceiveLineClock = clock != nullptr ? clock : TickCount;
}

void OpenPort() {
  // A port still open from before would otherwise stay held by this process.
  if (IsOpen(PortDevice)) CloseSerialDevice(PortDevice);
  if (TraceEnabled()) {
    TraceLine("opening port %s, settings %s, time limit %u ms",
              TraceQuoted(View(PortName)).c_str(),
              TraceQuoted(View(PortSettings)).c_str(),
              static_cast<unsigned>(TimeoutMs));
  }
  PortDevice = OpenSerialDevice(ZeroTerminated(PortName).c_str(), TimeoutMs);
  LineSettings settings;
  if (ParseLineSettings(View(PortSettings), settings)) {
    if (TraceEnabled() && IsOpen(PortDevice)) {
      TraceLine("applying line settings: %s",
                SettingsDescription(settings).c_str());
    }
    if (!ApplyLineSettings(PortDevice, settings) && TraceEnabled()) {
      TraceLine("line settings %s: not applied%s",
                SettingsDescription(settings).c_str(),
                IsOpen(PortDevice) ? "" : ", the port is not open");
    }
  } else {
    TraceLine("the settings text cannot be read: no setting changed");
  }
}

void SendText(const CountedText& text) {
  const std::size_t taken =
      WriteSerialDevice(PortDevice, text.bytes, text.length, TimeoutMs);
  if (!TraceEnabled()) return;
  if (!IsOpen(PortDevice)) {
    TraceLine("nothing sent, the port is not open: %s",
              TraceQuoted(View(text)).c_str());
  } else if (taken == text.length) {
    TraceLine("sent %u bytes %s", static_cast<unsigned>(taken),
              TraceQuoted(View(text)).c_str());
  } else {
    TraceLine("sent only %u of %u bytes %s", static_cast<unsigned>(taken),
              static_cast<unsigned>(text.length),
              TraceQuoted(View(text)).c_str());
  }
}

std::uint16_t BytesWaiting() {
  return static_cast<std::uint16_t>(SerialInputCount(PortDevice));
}

void ReceiveLine(CountedText& line) {
  const bool tracing = TraceEnabled();
  std::string traceBytes;  // read but not yet traced
  std::size_t afterLineEnd = 0;
  CountedText received;
  bool lineEnded = false;
  bool fullTraced = false;
  const Deadline limit = StartDeadline(TimeoutMs, ReceiveLineClock);
  for (;;) {
    // What is waiting is taken in one read, never more than the line can
    // still hold, so that a meter flooding the line costs a read per block
    // instead of a read per byte. Bytes after the CR come along in the same
    // read and are dropped, as the close would drop them.
    bool tookBytes = false;
    const std::size_t room = kCountedTextCapacity - received.length;
    const std::uint32_t waiting = room > 0 ? SerialInputCount(PortDevice) : 0;
    if (waiting > 0) {
      char block[kCountedTextCapacity];
      const std::size_t got = ReadSerialDevice(
          PortDevice, block, std::min<std::size_t>(waiting, room));
      const char* const end = block + got;
      const char* const lineEnd =
          std::find(static_cast<const char*>(block), end, kLineEnd);
      lineEnded = lineEnd != end;
      const std::size_t kept =
          static_cast<std::size_t>(lineEnd - block) + (lineEnded ? 1 : 0);
      std::copy(block, block + kept, received.bytes + received.length);
      received.length += kept;
      afterLineEnd += got - kept;
      if (tracing) traceBytes.append(block, kept);
      tookBytes = got > 0;
    }
    if (lineEnded) break;
    const std::uint32_t left = Remaining(limit);
    if (left == 0) break;
    if (received.length == kCountedTextCapacity) {
      // Full without a CR: every later byte, the CR included, would be
      // dropped, so no line can end any more. The rest of the time passes
      // without reading what a flooding meter keeps sending.
      if (tracing && !fullTraced) {
        TraceReceived(traceBytes);
        TraceLine(
            "%u bytes and no CR: a line holds at most %u bytes, so this one "
            "cannot end; later bytes are dropped",
            static_cast<unsigned>(received.length),
            static_cast<unsigned>(kCountedTextCapacity - 1));
        fullTraced = true;
      }
      PauseMilliseconds(left);
    } else if (!tookBytes) {
      if (tracing) TraceReceived(traceBytes);
      WaitForSerialInput(PortDevice, left);
    }
  }
  const std::string_view text = View(received);
  AssignCountedText(
      line, lineEnded ? text.substr(0, text.size() - 1) : std::string_view());
  if (!tracing) return;
  TraceReceived(traceBytes);
  if (afterLineEnd > 0) {
    TraceLine("%u bytes after the CR dropped",
              static_cast<unsigned>(afterLineEnd));
  }
  if (lineEnded) {
    TraceLine("reply line %s (%u bytes before the CR)",
              TraceQuoted(View(line)).c_str(),
              static_cast<unsigned>(line.length));
  } else if (received.length == 0) {
    TraceLine(
        "no byte came within the time limit of %u ms: the reply is "
        "empty",
        static_cast<unsigned>(TimeoutMs));
  } else {
    TraceLine(
        "no CR came within the time limit of %u ms (%u bytes came): the "
        "reply is empty",
        static_cast<unsigned>(TimeoutMs),
        static_cast<unsigned>(received.length));
  }
}

bool ClosePort() {
  const bool wasOpen = IsOpen(PortDevice);
  const bool closed = CloseSerialDevice(PortDevice);
  if (wasOpen) TraceLine("port closed%s", closed ? "" : " (the close failed)");
  return closed;
}

bool PortIsUsable() { return IsOpen(PortDevice) && !PortDevice.lost; }

std::size_t DiscardWaitingInput() {
  std::size_t dropped = 0;
  char bytes[256];
  // Only what is waiting now: a device that never stops sending must not
  // keep the caller here.
  std::size_t waiting = SerialInputCount(PortDevice);
  while (waiting > 0) {
    const std::size_t wanted = waiting < sizeof bytes ? waiting : sizeof bytes;
    const std::size_t count = ReadSerialDevice(PortDevice, bytes, wanted);
    if (count == 0) break;
    dropped += count;
    waiting -= count < waiting ? count : waiting;
  }
  if (dropped > 0) {
    TraceLine("dropped %u late bytes before the query",
              static_cast<unsigned>(dropped));
  }
  return dropped;
}
