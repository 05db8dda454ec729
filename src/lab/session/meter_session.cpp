#include "lab/session/meter_session.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/counted_text.h"
#include "base/failure.h"
#include "driver/ph_meter.h"
#include "platform/tick_clock.h"
#include "ucommw32/line_settings_text.h"
#include "ucommw32/ucommw32.h"

namespace {

// A driver run holds the port for at most about two of its time limits; the
// session waits that long before it starts without the port.
constexpr int kStartAttempts = 3;

bool Reopen() {
  ClosePort();
  OpenPort();
  return PortIsUsable();
}

}  // namespace

std::string_view StatusWord(SampleStatus status) {
  switch (status) {
    case SampleStatus::Ok:
      return "ok";
    case SampleStatus::NoReply:
      return "no-reply";
    case SampleStatus::Unreadable:
      return "unreadable";
    case SampleStatus::Disconnected:
      return "disconnected";
  }
  return "?";
}

HeldPortMeter::HeldPortMeter(std::string_view portName) : portName_(portName) {}

// Every way out of a command ends its session: the port is never left held.
HeldPortMeter::~HeldPortMeter() { End(); }

bool HeldPortMeter::Start() {
  StoreMeterPortValues(portName_);
  started_ = true;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    if (Reopen()) return true;
  }
  return false;
}

bool HeldPortMeter::StartOnce() {
  StoreMeterPortValues(portName_);
  started_ = true;
  return Reopen();
}

std::string HeldPortMeter::PortProblem() {
  const std::string path = DevicePathOfPort(portName_);
  const DeviceNode node = LookAtDeviceNode(path);
  if (!node.exists) return "cannot be opened: " + node.missingWhy;
  if (node.notADevice != nullptr) {
    return fmt::format("is {}, not a serial port", node.notADevice);
  }
  // The one that locks the port out is named first: a program that merely
  // has it open (a monitor) does not keep a session out.
  std::vector<PortHolder> holders = PortHolders(path);
  std::stable_partition(holders.begin(), holders.end(),
                        [](const PortHolder& holder) { return holder.locks; });
  if (!holders.empty()) {
    const PortHolder& holder = holders.front();
    return holder.pid == 0
               ? fmt::format("is held by {}", holder.name)
               : fmt::format("is held by {}, pid {}", holder.name, holder.pid);
  }
#ifdef PHM210_LAB_DOCTOR
  if (!node.mayOpen) {
    return "may not be opened by this user (phm210-lab doctor tells how to "
           "change that)";
  }
  return "does not open as a serial port (phm210-lab doctor tells why)";
#else
  return "does not open as a serial port";
#endif
}

bool HeldPortMeter::Connected() { return PortIsUsable(); }

ChannelMeasurement HeldPortMeter::Measure(std::int32_t meterChannel) {
  if (!PortIsUsable() && !Reopen()) return {SampleStatus::Disconnected, 0};
  DiscardWaitingInput();
  SendChannelQuery(meterChannel);
  // A device that is gone shows when the query is sent; waiting out the
  // reply's time limit would only put the schedule behind.
  if (!PortIsUsable()) return {SampleStatus::Disconnected, 0};
  CountedText reply;
  ReceiveLine(reply);
  if (!PortIsUsable()) return {SampleStatus::Disconnected, 0};
  if (reply.length == 0) return {SampleStatus::NoReply, 0};
  try {
    const MeterReading reading = ReadingOfReply(View(reply), meterChannel);
    if (!reading.available) return {SampleStatus::Unreadable, 0};
    return {SampleStatus::Ok, reading.value};
  } catch (const Failure&) {
    // The driver ends its run on a reading beyond the double range; a
    // session just has no value for this sample.
    return {SampleStatus::Unreadable, 0};
  }
}

void HeldPortMeter::End() {
  if (!started_) return;
  started_ = false;
  ClosePort();
}

RawExchange HeldPortMeter::ExchangeRaw(std::int32_t meterChannel) {
  RawExchange exchange;
  SerialDevice& device = HeldPortDevice();
  exchange.firstByteLimitMs = TimeoutMs;
  exchange.lineEndLimitMs = TimeoutMs;
  const std::uint32_t firstByteLimitMs = exchange.firstByteLimitMs;
  const std::uint32_t lineEndLimitMs = exchange.lineEndLimitMs;
  DiscardWaitingInput();
  const std::string_view query = ChannelQuery(meterChannel);
  const std::uint32_t start = TickCount();
  exchange.sent = WriteSerialDevice(device, query.data(), query.size(),
                                    firstByteLimitMs) == query.size();
  if (!exchange.sent) return exchange;
  const auto since = [start] { return TickCount() - start; };
  for (;;) {
    const std::uint32_t passed = since();
    const std::uint32_t limit = exchange.firstByteMs
                                    ? *exchange.firstByteMs + lineEndLimitMs
                                    : firstByteLimitMs;
    if (passed > limit || device.lost) break;
    WaitForSerialInput(device, limit - passed + 1);
    char bytes[256];
    const std::size_t count = ReadSerialDevice(device, bytes, sizeof bytes);
    if (count == 0) continue;
    if (!exchange.firstByteMs) exchange.firstByteMs = since();
    exchange.reply.append(bytes, count);
    if (exchange.reply.find('\r') != std::string::npos) {
      exchange.lineEndMs = since();
      break;
    }
  }
  if (!exchange.lineEndMs) return exchange;
  const std::string_view line =
      std::string_view(exchange.reply).substr(0, exchange.reply.find('\r'));
  try {
    const MeterReading reading = ReadingOfReply(line, meterChannel);
    if (reading.available) exchange.reading = reading.value;
  } catch (const Failure&) {
    // A number beyond the double range is no reading either.
  }
  return exchange;
}

LineSettings HeldPortMeter::AskedLine() {
  StoreMeterPortValues(portName_);
  LineSettings settings;
  ParseLineSettings(View(PortSettings), settings);
  return settings;
}

std::optional<LineNow> HeldPortMeter::Line() {
  return LineNowOf(HeldPortDevice());
}

LowLatency HeldPortMeter::LowLatencyNow() {
  return LowLatencyOf(HeldPortDevice());
}

Duration SteadySessionClock::Now() {
  return std::chrono::steady_clock::now().time_since_epoch();
}

void SteadySessionClock::SleepUntil(Duration due) {
  std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(due)));
}
