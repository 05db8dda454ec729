#include "lab/meter_session.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/counted_text.h"
#include "base/failure.h"
#include "driver/ph_meter.h"
#include "platform/port_facts.h"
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

bool StartMeterSession(std::string_view portName) {
  StoreMeterPortValues(portName);
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    if (Reopen()) return true;
  }
  return false;
}

std::string MeterPortProblem(std::string_view portName) {
  const std::string path = DevicePathOfPort(std::string(portName));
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

bool MeterConnected() { return PortIsUsable(); }

ChannelMeasurement MeasureChannel(std::int32_t meterChannel) {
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

void EndMeterSession() { ClosePort(); }
