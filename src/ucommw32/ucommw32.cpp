#include "ucommw32/ucommw32.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "platform/serial_device.h"
#include "platform/tick_clock.h"
#include "platform/trace_output.h"
#include "ucommw32/line_settings_text.h"
#include "ucommw32/link_trace.h"

namespace {

constexpr char kLineEnd = '\r';

SerialDevice portDevice;
// The reply's time limit started at an opening that failed, for the one
// reply after it; later replies wait their own limit, so that a caller that
// goes on asking a port that never opened still waits between questions.
std::optional<Deadline> replyLimitFromOpening;
TickSource receiveLineClock = TickCount;
PauseSource receiveLinePause = PauseMilliseconds;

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

}  // namespace

CountedText PortName = InitialText("Com1:");
CountedText PortSettings =
    InitialText(std::string_view("baud=1200 parity=e data=7 stop=1\0", 33));
std::uint16_t TimeoutMs = 1000;

void SetReceiveLineClock(TickSource clock, PauseSource pause) {
  receiveLineClock = clock != nullptr ? clock : TickCount;
  receiveLinePause = pause != nullptr ? pause : PauseMilliseconds;
}

void OpenPort() {
  // A port still open from before would otherwise stay held by this process.
  if (IsOpen(portDevice)) CloseSerialDevice(portDevice);
  if (TraceEnabled()) {
    TraceOpening(View(PortName), View(PortSettings), TimeoutMs);
  }
  const Deadline fromOpening = StartDeadline(TimeoutMs, receiveLineClock);
  portDevice = OpenSerialDevice(ZeroTerminated(PortName).c_str(), TimeoutMs);
  replyLimitFromOpening.reset();
  if (!IsOpen(portDevice)) replyLimitFromOpening = fromOpening;
  LineSettings settings;
  if (ParseLineSettings(View(PortSettings), settings)) {
    if (TraceEnabled() && IsOpen(portDevice)) TraceApplying(settings);
    if (!ApplyLineSettings(portDevice, settings) && TraceEnabled()) {
      TraceNotApplied(settings, IsOpen(portDevice));
    }
  } else if (TraceEnabled()) {
    TraceSettingsUnreadable();
  }
}

void SendText(const CountedText& text) {
  const std::size_t taken =
      WriteSerialDevice(portDevice, text.bytes, text.length, TimeoutMs);
  if (TraceEnabled()) TraceSent(View(text), taken, IsOpen(portDevice));
}

std::uint16_t BytesWaiting() {
  return static_cast<std::uint16_t>(SerialInputCount(portDevice));
}

void ReceiveLine(CountedText& line) {
  const bool tracing = TraceEnabled();
  std::string traceBytes;  // read but not yet traced
  std::size_t afterLineEnd = 0;
  CountedText received;
  bool lineEnded = false;
  bool fullTraced = false;
  const Deadline limit = replyLimitFromOpening && !IsOpen(portDevice)
                             ? *replyLimitFromOpening
                             : StartDeadline(TimeoutMs, receiveLineClock);
  replyLimitFromOpening.reset();
  for (;;) {
    // What is waiting is taken in one read, never more than the line can
    // still hold, so that a meter flooding the line costs a read per block
    // instead of a read per byte. Bytes after the CR come along in the same
    // read and are dropped, as the close would drop them.
    bool tookBytes = false;
    const std::size_t room = kCountedTextCapacity - received.length;
    const std::uint32_t waiting = room > 0 ? SerialInputCount(portDevice) : 0;
    if (waiting > 0) {
      char block[kCountedTextCapacity];
      const std::size_t got = ReadSerialDevice(
          portDevice, block, std::min<std::size_t>(waiting, room));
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
        TraceLineFull(received.length, kCountedTextCapacity);
        fullTraced = true;
      }
      receiveLinePause(left);
    } else if (!tookBytes) {
      if (tracing) TraceReceived(traceBytes);
      WaitForSerialInput(portDevice, left);
    }
  }
  const std::string_view text = View(received);
  AssignCountedText(
      line, lineEnded ? text.substr(0, text.size() - 1) : std::string_view());
  if (!tracing) return;
  TraceReceived(traceBytes);
  TraceReplyOutcome(lineEnded, View(line), received.length, afterLineEnd,
                    TimeoutMs);
}

bool ClosePort() {
  const bool wasOpen = IsOpen(portDevice);
  const bool closed = CloseSerialDevice(portDevice);
  if (wasOpen && TraceEnabled()) TraceClosed(closed);
  return closed;
}

SerialDevice& HeldPortDevice() { return portDevice; }

bool PortIsUsable() { return IsOpen(portDevice) && !portDevice.lost; }

std::size_t DiscardWaitingInput() {
  std::size_t dropped = 0;
  char bytes[256];
  // Only what is waiting now: a device that never stops sending must not
  // keep the caller here.
  std::size_t waiting = SerialInputCount(portDevice);
  while (waiting > 0) {
    const std::size_t wanted = waiting < sizeof bytes ? waiting : sizeof bytes;
    const std::size_t count = ReadSerialDevice(portDevice, bytes, wanted);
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
