#pragma once
// The PHM210 dialogue: one measurement is one open-query-reply-close exchange
// on "com2:". The only module that knows what the meter says.

#include <cstdint>
#include <string_view>

#include "base/counted_text.h"

inline constexpr std::int32_t kChannelPh = 0;    // pH
inline constexpr std::int32_t kChannelMv = 1;    // millivolts
inline constexpr std::int32_t kChannelTemp = 2;  // degrees Celsius

// Whether the meter has the channel: pH, millivolts or temperature.
inline bool IsServedChannel(std::int32_t channel) {
  return channel >= kChannelPh && channel <= kChannelTemp;
}

// The answer for a value that is not available.
inline constexpr std::int32_t NotAvailable = -777;
inline constexpr double NotAvailableReal = -777.0;

// The channel's reading, or NotAvailableReal when the meter gives none that
// can be read. A reading beyond the double range ends the run (EOverflow).
double QueryPhMeter(std::int32_t channel);

// The pieces of QueryPhMeter, for a program that holds the port open over
// many measurements.

// The port name and the meter's line settings, stored in the serial link's
// variables before the port is opened.
void StoreMeterPortValues(std::string_view portName);

// The bytes that ask the meter for a served channel's reading, CR included.
std::string_view ChannelQuery(std::int32_t channel);

// Sends the channel's query on the open port; nothing for a channel that is
// not served.
void SendChannelQuery(std::int32_t channel);

// SendChannelQuery, then the reply line: empty when none came in time.
void ExchangeOnOpenPort(std::int32_t channel, CountedText& reply);

struct MeterReading {
  bool available;  // false: the reply holds no reading of the channel
  double value;    // the reading, or NotAvailableReal
};

// The reading that a reply line holds, cut and converted by the channel's
// rule. EOverflow when the number is taken whole but lies beyond the double
// range.
MeterReading ReadingOfReply(std::string_view reply, std::int32_t channel);

// Which rule of the channel's reply layout gave the cut text.
enum class CutRule {
  PhWithoutPoint,        // no "." in a pH reply: the whole reply
  PhPointBefore5,        // the first "." before position 5: the whole reply
  PhAroundPoint,         // 5 bytes from 2 before the first "."
  PotentialPositions,    // positions 5 to 8
  TemperaturePositions,  // positions 5 and 6
  WholeReply,            // a channel that is not served
};

struct ReadingText {
  std::string_view text;  // part of the reply
  CutRule rule;
  std::size_t point;  // 1-based position of the first "." (pH rules), or 0
};

// The part of a reply line that holds the channel's number, and why.
ReadingText CutReadingText(std::string_view reply, std::int32_t channel);
