// Reply -> cut text -> reading, one row per layout the meter's dialogue
// understands and per way a reply can fall outside it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "driver/ph_meter.h"
#include "numbers_test_support.h"

namespace {

struct ReplyCase {
  std::int32_t channel;
  std::string reply;
  std::string cut;  // the text the channel's rule takes
  CutRule rule;
  bool available;
  double value;  // the reading, or NotAvailableReal
};

const ReplyCase kCases[] = {
    // pH: around the first "." from position 5 on, else the whole reply.
    {kChannelPh, "pH: 12.34", "12.34", CutRule::PhAroundPoint, true, 12.34},
    {kChannelPh, "pH:  7.01", " 7.01", CutRule::PhAroundPoint, true, 7.01},
    {kChannelPh, "pH:  7.01 25C", " 7.01", CutRule::PhAroundPoint, true, 7.01},
    {kChannelPh, "pH: 7.0", " 7.0", CutRule::PhAroundPoint, true, 7.0},
    {kChannelPh, "pH:x7.01", "x7.01", CutRule::PhAroundPoint, false,
     NotAvailableReal},
    {kChannelPh, "pH: 7.01.5", " 7.01", CutRule::PhAroundPoint, true, 7.01},
    {kChannelPh, "pH: -1.50", "-1.50", CutRule::PhAroundPoint, true, -1.5},
    {kChannelPh, "pH:  7,01", "pH:  7,01", CutRule::PhWithoutPoint, false,
     NotAvailableReal},
    {kChannelPh, "7.01", "7.01", CutRule::PhPointBefore5, true, 7.01},
    {kChannelPh, "12.34 pH", "12.34 pH", CutRule::PhPointBefore5, false,
     NotAvailableReal},
    {kChannelPh, "7", "7", CutRule::PhWithoutPoint, true, 7.0},
    {kChannelPh, "", "", CutRule::PhWithoutPoint, false, NotAvailableReal},
    // Potential: positions 5 to 8, clipped by a shorter reply.
    {kChannelMv, "mV: -123", "-123", CutRule::PotentialPositions, true, -123},
    {kChannelMv, "mV: -123 mV", "-123", CutRule::PotentialPositions, true,
     -123},
    {kChannelMv, "mV:  45", " 45", CutRule::PotentialPositions, true, 45},
    {kChannelMv, "mV: -1234", "-123", CutRule::PotentialPositions, true, -123},
    {kChannelMv, "mV:", "", CutRule::PotentialPositions, false,
     NotAvailableReal},
    {kChannelMv, "mV: 12a", "12a", CutRule::PotentialPositions, false,
     NotAvailableReal},
    // Temperature: positions 5 and 6, whole degrees only.
    {kChannelTemp, "t:  25C", "25", CutRule::TemperaturePositions, true, 25},
    {kChannelTemp, "t:  25.4C", "25", CutRule::TemperaturePositions, true, 25},
    {kChannelTemp, "t:  5C", "5C", CutRule::TemperaturePositions, false,
     NotAvailableReal},
    {kChannelTemp, "t: ", "", CutRule::TemperaturePositions, false,
     NotAvailableReal},
    // A channel the meter does not have: never a reading.
    {3, "7.01", "7.01", CutRule::WholeReply, false, NotAvailableReal},
    {-1, "pH: 7.01", "pH: 7.01", CutRule::WholeReply, false, NotAvailableReal},
};

TEST(ReplyCutting, EachLayoutGivesItsTextAndReading) {
  for (const ReplyCase& c : kCases) {
    SCOPED_TRACE("channel " + std::to_string(c.channel) + ", reply '" +
                 c.reply + "'");
    const ReadingText cut = CutReadingText(c.reply, c.channel);
    EXPECT_EQ(std::string(cut.text), c.cut);
    EXPECT_EQ(cut.rule, c.rule);
    const MeterReading reading = ReadingOfReply(c.reply, c.channel);
    EXPECT_EQ(reading.available, c.available);
    EXPECT_EQ(BitsOf(reading.value), BitsOf(c.value));
  }
}

// A pH reply converted whole can hold a number beyond the double range: that
// ends the run rather than reading as not available.
TEST(ReplyCutting, WholePhReplyBeyondTheDoubleRangeOverflows) {
  for (const std::string reply : {"1e400", "-1e400", "1e5000"}) {
    const Raised raised = RaisedBy([&] { ReadingOfReply(reply, kChannelPh); });
    EXPECT_EQ(raised.kind, "EOverflow") << reply;
  }
  // Cut to its positions, the potential's text is too short to overflow:
  // "1e40" of "mV: 1e400".
  const MeterReading potential = ReadingOfReply("mV: 1e400", kChannelMv);
  EXPECT_TRUE(potential.available);
  EXPECT_EQ(potential.value, 1e40);
}

}  // namespace
