#include "driver/ph_meter.h"

#include "driver/ph_meter_trace.h"
#include "numbers/parse_reading.h"
#include "numbers/rounding.h"
#include "platform/trace_output.h"
#include "ucommw32/ucommw32.h"

namespace {

constexpr std::string_view kPortName = "com2:";
// The settings text carries its own terminating NUL in its length.
constexpr std::string_view kPortSettings{"baud=9600 parity=n data=8 stop=1 \0",
                                         34};

// Bytes at 1-based positions first..first+count-1, clipped to the text.
std::string_view Positions(std::string_view text, std::size_t first,
                           std::size_t count) {
  if (text.size() < first) return {};
  return text.substr(first - 1, count);
}

}  // namespace

std::string_view ChannelQuery(std::int32_t channel) {
  switch (channel) {
    case kChannelPh:
      return "?RD pH\r";
    case kChannelMv:
      return "?RD mV\r";
    default:
      return "?RD t\r";
  }
}

ReadingText CutReadingText(std::string_view reply, std::int32_t channel) {
  switch (channel) {
    case kChannelPh: {
      // The pH is found around its point: two digits before it, two after.
      const std::size_t found = reply.find('.');
      if (found == std::string_view::npos) {
        return {reply, CutRule::PhWithoutPoint, 0};
      }
      const std::size_t point = found + 1;
      if (point <= 4) return {reply, CutRule::PhPointBefore5, point};
      return {Positions(reply, point - 2, 5), CutRule::PhAroundPoint, point};
    }
    case kChannelMv:
      return {Positions(reply, 5, 4), CutRule::PotentialPositions, 0};
    case kChannelTemp:
      return {Positions(reply, 5, 2), CutRule::TemperaturePositions, 0};
    default:
      return {reply, CutRule::WholeReply, 0};
  }
}

void StoreMeterPortValues(std::string_view portName) {
  AssignCountedText(PortName, portName);
  AssignCountedText(PortSettings, kPortSettings);
}

void SendChannelQuery(std::int32_t channel) {
  if (!IsServedChannel(channel)) return;
  CountedText query;
  AssignCountedText(query, ChannelQuery(channel));
  SendText(query);
}

void ExchangeOnOpenPort(std::int32_t channel, CountedText& reply) {
  SendChannelQuery(channel);
  ReceiveLine(reply);
}

MeterReading ReadingOfReply(std::string_view reply, std::int32_t channel) {
  const ReadingText cut = CutReadingText(reply, channel);
  if (TraceEnabled()) TraceCut(reply, cut);
  const ParsedReading reading = ParseReading(cut.text);
  if (TraceEnabled()) TraceParsed(cut.text, reading.errorPosition);
  // Rounded to double before the position is looked at: a reading beyond the
  // double range ends the run even when the text was not taken whole.
  const double value = RoundToDouble(reading.value);
  if (reading.errorPosition != 0 || !IsServedChannel(channel)) {
    TraceLine("the reading is not available (-777)");
    return {false, NotAvailableReal};
  }
  TraceLine("the reading is %.17g", value);
  return {true, value};
}

double QueryPhMeter(std::int32_t channel) {
  if (TraceEnabled()) TraceChannel(channel);
  // The port values are stored before every opening, so nothing another
  // user of the serial link left behind can change this exchange.
  StoreMeterPortValues(kPortName);

  OpenPort();
  CountedText reply;
  ExchangeOnOpenPort(channel, reply);
  ClosePort();

  return ReadingOfReply(View(reply), channel).value;
}
