#pragma once
// The real meter: the port held for a whole session through the driver's
// serial link, opened once, one query and reply per measurement, and opened
// again by the same name after the device went away.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lab/session/meter.h"
#include "platform/port_facts.h"

// One exchange as it went on the line, for a diagnosis: whether the query
// was sent, every byte received (the CR included) and when, and the reading.
struct RawExchange {
  // The driver's own limit for a reply, and as long again for its line end.
  std::uint32_t firstByteLimitMs = 0, lineEndLimitMs = 0;
  bool sent = false;
  std::string reply;
  std::optional<std::uint32_t> firstByteMs, lineEndMs;
  // What the line before the CR reads as; none without a line or a reading.
  std::optional<double> reading;
};

class HeldPortMeter final : public Meter {
 public:
  explicit HeldPortMeter(std::string_view portName);
  ~HeldPortMeter() override;
  HeldPortMeter(const HeldPortMeter&) = delete;
  HeldPortMeter& operator=(const HeldPortMeter&) = delete;

  // Stores the port name and the meter's line settings and opens the port,
  // trying a few times.
  bool Start() override;
  // Start with a single opening: a diagnosis reports a port that is held at
  // once rather than waiting for it.
  bool StartOnce();
  std::string PortProblem() override;
  // A port that went away is opened again first; Disconnected when that
  // fails or the device goes during the exchange. A reply that holds no
  // reading, or one beyond the double range, is Unreadable.
  ChannelMeasurement Measure(std::int32_t meterChannel) override;
  bool Connected() override;
  void End() override;

  // One query and every byte of its reply, waiting the driver's time limit
  // for the first byte and as long again for the line's end.
  RawExchange ExchangeRaw(std::int32_t meterChannel);

  // The line settings that the session asks the device for (the driver's).
  LineSettings AskedLine();
  // The line as the device runs it, and its low latency.
  std::optional<LineNow> Line();
  LowLatency LowLatencyNow();

 private:
  std::string portName_;
  bool started_ = false;
};

// The steady clock, and sleeps that last their time.
class SteadySessionClock final : public SessionClock {
 public:
  Duration Now() override;
  void SleepUntil(Duration due) override;
};
