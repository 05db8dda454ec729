#include "ucommw32/link_trace.h"

#include "base/escaped_bytes.h"
#include "platform/serial_trace.h"
#include "platform/trace_output.h"

namespace {

// The settings that a settings text names; the others stay as they are.
std::string SettingsDescription(const LineSettings& settings) {
  std::string text;
  const auto add = [&text](const std::string& part) {
    text += text.empty() ? part : ", " + part;
  };
  if (settings.baudRate) add(std::to_string(*settings.baudRate) + " baud");
  if (settings.parity) {
    add(std::string("parity ") + ParityName(*settings.parity));
  }
  if (settings.dataBits) add(std::to_string(*settings.dataBits) + " data bits");
  if (settings.stopBits) add(StopBitsName(*settings.stopBits));
  return text.empty() ? "nothing" : text;
}

}  // namespace

void TraceOpening(std::string_view portName, std::string_view settings,
                  std::uint16_t timeoutMs) {
  TraceLine("opening port %s, settings %s, time limit %u ms",
            QuotedBytes(portName).c_str(), QuotedBytes(settings).c_str(),
            static_cast<unsigned>(timeoutMs));
}

void TraceApplying(const LineSettings& settings) {
  TraceLine("applying line settings: %s",
            SettingsDescription(settings).c_str());
}

void TraceNotApplied(const LineSettings& settings, bool portOpen) {
  TraceLine("line settings %s: not applied%s",
            SettingsDescription(settings).c_str(),
            portOpen ? "" : ", the port is not open");
}

void TraceSettingsUnreadable() {
  TraceLine("the settings text cannot be read: no setting changed");
}

void TraceSent(std::string_view text, std::size_t taken, bool portOpen) {
  if (!portOpen) {
    TraceLine("nothing sent, the port is not open: %s",
              QuotedBytes(text).c_str());
  } else if (taken == text.size()) {
    TraceLine("sent %u bytes %s", static_cast<unsigned>(taken),
              QuotedBytes(text).c_str());
  } else {
    TraceLine("sent only %u of %u bytes %s", static_cast<unsigned>(taken),
              static_cast<unsigned>(text.size()), QuotedBytes(text).c_str());
  }
}

void TraceReceived(std::string& bytes) {
  if (bytes.empty()) return;
  TraceLine("received %u byte%s %s", static_cast<unsigned>(bytes.size()),
            bytes.size() == 1 ? "" : "s", QuotedBytes(bytes).c_str());
  bytes.clear();
}

void TraceLineFull(std::size_t length, std::size_t capacity) {
  TraceLine(
      "%u bytes and no CR: a line holds at most %u bytes, so this one cannot "
      "end; later bytes are dropped",
      static_cast<unsigned>(length), static_cast<unsigned>(capacity - 1));
}

void TraceReplyOutcome(bool lineEnded, std::string_view line,
                       std::size_t received, std::size_t afterLineEnd,
                       std::uint16_t timeoutMs) {
  if (afterLineEnd > 0) {
    TraceLine("%u bytes after the CR dropped",
              static_cast<unsigned>(afterLineEnd));
  }
  if (lineEnded) {
    TraceLine("reply line %s (%u bytes before the CR)",
              QuotedBytes(line).c_str(), static_cast<unsigned>(line.size()));
  } else if (received == 0) {
    TraceLine("no byte came within the time limit of %u ms: the reply is empty",
              static_cast<unsigned>(timeoutMs));
  } else {
    TraceLine(
        "no CR came within the time limit of %u ms (%u bytes came): the reply "
        "is empty",
        static_cast<unsigned>(timeoutMs), static_cast<unsigned>(received));
  }
}

void TraceClosed(bool closed) {
  TraceLine("port closed%s", closed ? "" : " (the close failed)");
}
