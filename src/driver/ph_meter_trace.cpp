#include "driver/ph_meter_trace.h"

#include <string>

#include "base/escaped_bytes.h"
#include "platform/trace_output.h"

namespace {

const char* ChannelName(std::int32_t channel) {
  switch (channel) {
    case kChannelPh:
      return "pH";
    case kChannelMv:
      return "millivolts";
    default:
      return "temperature";
  }
}

std::string RuleText(const ReadingText& cut) {
  const std::string point = std::to_string(cut.point);
  switch (cut.rule) {
    case CutRule::PhWithoutPoint:
      return "no \".\" in the reply: the whole reply";
    case CutRule::PhPointBefore5:
      return "the first \".\" stands at position " + point +
             ", before position 5: the whole reply";
    case CutRule::PhAroundPoint:
      return "5 bytes from 2 before the first \".\" at position " + point;
    case CutRule::PotentialPositions:
      return "a potential stands at positions 5 to 8";
    case CutRule::TemperaturePositions:
      return "a temperature stands at positions 5 and 6";
    case CutRule::WholeReply:
      break;
  }
  return "the whole reply";
}

}  // namespace

void TraceChannel(std::int32_t channel) {
  if (IsServedChannel(channel)) {
    TraceLine("reading channel %d (%s)", static_cast<int>(channel),
              ChannelName(channel));
    return;
  }
  TraceLine(
      "channel %d is not served: nothing is sent, but the port is opened and "
      "the reply waited for all the same; the reading is not available",
      static_cast<int>(channel));
}

// Why the cut text is what it is: which rule of the channel's reply layout
// applied and where in the reply the text stood.
void TraceCut(std::string_view reply, const ReadingText& cut) {
  const std::string rule = RuleText(cut);
  if (cut.text.empty()) {
    TraceLine("cut the empty text (%s; the reply has %u bytes)", rule.c_str(),
              static_cast<unsigned>(reply.size()));
    return;
  }
  const auto first = static_cast<unsigned>(cut.text.data() - reply.data()) + 1;
  TraceLine("cut %s, positions %u to %u of the reply (%s)",
            QuotedBytes(cut.text).c_str(), first,
            first + static_cast<unsigned>(cut.text.size()) - 1, rule.c_str());
}

// Where ParseReading stopped, and so whether the reading can be had.
void TraceParsed(std::string_view cut, std::int32_t errorPosition) {
  if (errorPosition == 0) {
    TraceLine("ParseReading took the whole text");
    return;
  }
  const auto position = static_cast<std::size_t>(errorPosition);
  if (cut.empty()) {
    TraceLine(
        "ParseReading stopped at position 1: the text is empty, there is no "
        "number");
  } else if (position > cut.size()) {
    TraceLine(
        "ParseReading stopped at position %u: the text ended before a number "
        "was complete",
        static_cast<unsigned>(position));
  } else {
    TraceLine(
        "ParseReading stopped at position %u, at %s, which does not belong to "
        "a number",
        static_cast<unsigned>(position),
        QuotedBytes(cut.substr(position - 1, 1)).c_str());
  }
}
