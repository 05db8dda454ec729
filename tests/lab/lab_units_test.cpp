// The companion's readers of its command-line values, its number texts and
// its stability and drift arithmetic.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>

#include "lab/common/json_fields.h"
#include "lab/common/duration.h"
#include "lab/session/channels.h"
#include "lab/acquisition/log_format.h"
#include "lab/common/number_text.h"
#include "lab/acquisition/session_summary.h"
#include "lab/session/stability.h"
#include "lab/session/stability_criterion.h"
#include "lab/common/value_text.h"

namespace {

using namespace std::chrono_literals;

TEST(LabDuration, ReadsEveryUnitAndPlainSeconds) {
  const struct {
    const char* text;
    Duration expected;
  } cases[] = {
      {"250ms", 250ms}, {"2s", 2s},       {"1.5m", 90s}, {"1h", 3600s},
      {"0.5", 500ms},   {"0", 0s},        {"0ms", 0s},   {"10", 10s},
      {"0.001s", 1ms},  {"1.25h", 4500s},
  };
  for (const auto& c : cases) {
    Duration read{};
    EXPECT_TRUE(ReadDuration(c.text, read)) << c.text;
    EXPECT_EQ(read, c.expected) << c.text;
  }
}

// The zone's offset is worked out, not taken from strftime: zones east and
// west, half hours, and instants where the local date is another day or
// year than UTC's.
TEST(LabTimestamp, CarriesTheZonesOffset) {
  const struct {
    const char* zone;
    std::int64_t utcMilliseconds;
    const char* expected;
  } cases[] = {
      {"UTC0", 1'700'000'000'123, "2023-11-14T22:13:20.123+00:00"},
      {"IST-5:30", 1'700'000'000'123, "2023-11-15T03:43:20.123+05:30"},
      {"NST+3:30", 1'700'000'000'000, "2023-11-14T18:43:20.000-03:30"},
      {"PST+8", 1'704'067'200'999, "2023-12-31T16:00:00.999-08:00"},
      {"NZST-12", 1'704'042'000'000, "2024-01-01T05:00:00.000+12:00"},
      {"NPT-5:45", 0, "1970-01-01T05:45:00.000+05:45"},
  };
  const char* saved = std::getenv("TZ");
  const std::string savedZone = saved != nullptr ? saved : "";
  for (const auto& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    const std::chrono::system_clock::time_point instant{
        std::chrono::milliseconds(c.utcMilliseconds)};
    EXPECT_EQ(LocalTimestamp(instant), c.expected) << c.zone;
  }
  if (saved != nullptr) {
    setenv("TZ", savedZone.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(LabDuration, RefusesWhatIsNoDuration) {
  for (const char* text :
       {"", "-1s", "+1s", "1x", "ms", "s", "1e999", "nan", "inf", " 1s", "1s ",
        "1 s", "1,5s", "0x10", "1ms5", "99999999h"}) {
    Duration read = 7s;
    EXPECT_FALSE(ReadDuration(text, read)) << '"' << text << '"';
    EXPECT_EQ(read, 7s) << text;
  }
}

TEST(LabDuration, WritesTheLargestWholeUnit) {
  EXPECT_EQ(DurationText(250ms), "250ms");
  EXPECT_EQ(DurationText(2s), "2s");
  EXPECT_EQ(DurationText(90s), "90s");
  EXPECT_EQ(DurationText(120s), "2m");
  EXPECT_EQ(DurationText(3600s), "1h");
  EXPECT_EQ(DurationText(0s), "0s");
  EXPECT_EQ(DurationText(1500us), "0.0015s");
}

TEST(LabCriterion, ReadsDeltaOverWindow) {
  StabilityCriterion criterion;
  ASSERT_TRUE(ReadCriterion("0.01/10s", criterion));
  EXPECT_EQ(criterion.delta, 0.01);
  EXPECT_EQ(criterion.window, 10s);
  EXPECT_EQ(CriterionText(criterion), "0.01/10s");
  for (const char* text :
       {"0.01", "/10s", "0.01/", "a/1s", "0.01/x", "-1/1s", "1/1s/2s"}) {
    EXPECT_FALSE(ReadCriterion(text, criterion)) << text;
  }
}

TEST(LabChannels, ListsAreKeptInColumnOrderAndNamedOnce) {
  ChannelSet set;
  ASSERT_TRUE(ReadChannelList("temp,ph", set));
  EXPECT_EQ(set, (ChannelSet{0, 2}));
  ASSERT_TRUE(ReadChannelList("mv", set));
  EXPECT_EQ(set, (ChannelSet{1}));
  for (const char* text : {"", "ph,ph", "ph,", ",ph", "all", "PH", "ph mv"}) {
    EXPECT_FALSE(ReadChannelList(text, set)) << text;
  }
  ASSERT_TRUE(ReadChannelName("all", true, set));
  EXPECT_EQ(set, (ChannelSet{0, 1, 2}));
  EXPECT_FALSE(ReadChannelName("all", false, set));
}

// Readings are written in their shortest form, and JSON says the same as
// the CSV: never the 17-digit text, never "-123.0".
TEST(LabValueText, ShortestTextThatReadsBackTheSame) {
  EXPECT_EQ(ShortestText(7.01), "7.01");
  EXPECT_EQ(ShortestText(-123.0), "-123");
  EXPECT_EQ(ShortestText(25.0), "25");
  EXPECT_EQ(ShortestText(0.1 + 0.2), "0.30000000000000004");
  JsonFields fields;
  AddNumber(fields, "mv", -123.0);
  AddNumber(fields, "ph", 7.01);
  AddNumber(fields, "t", std::nullopt);
  AddText(fields, "note", "a \"quoted\"\nnote");
  EXPECT_EQ(ObjectText(fields),
            R"({"mv":-123,"ph":7.01,"t":null,"note":"a \"quoted\"\nnote"})");

  std::mt19937_64 random(12345);
  std::uniform_real_distribution<double> reading(-2000, 2000);
  for (int i = 0; i < 20000; ++i) {
    // Meter-like values with two decimals, and arbitrary doubles.
    const double value =
        i % 2 == 0 ? std::round(reading(random) * 100) / 100 : reading(random);
    const std::string text = ShortestText(value);
    EXPECT_EQ(std::stod(text), value) << text;
    EXPECT_EQ(nlohmann::json::parse(JsonNumberText(value)).get<double>(), value)
        << text;
  }
}

TEST(LabStability, StableOnlyOverAWholeWindowWithinDelta) {
  StabilityWatch watch;
  watch.criterion = {0.01, 1s};
  AddReading(watch, 0ms, 7.02);
  AddReading(watch, 500ms, 7.03);
  EXPECT_FALSE(IsStable(watch)) << "the window is not covered yet";
  AddReading(watch, 1000ms, 7.02);
  EXPECT_TRUE(IsStable(watch)) << "7.03 - 7.02 is one step of 0.01";
  AddReading(watch, 1500ms, 7.04);
  EXPECT_FALSE(IsStable(watch));
  EXPECT_NEAR(Spread(watch), 0.02, 1e-12);
  // Readings older than a window drop out: 7.02 of 1000 ms leaves at 2600.
  AddReading(watch, 2400ms, 7.045);
  EXPECT_FALSE(IsStable(watch));
  AddReading(watch, 2600ms, 7.045);
  EXPECT_TRUE(IsStable(watch));
  AddGap(watch);
  AddReading(watch, 2700ms, 7.045);
  EXPECT_FALSE(IsStable(watch)) << "a gap starts the window again";
}

// pH series as a meter showing two decimals gives them, ten readings a
// second: when the default criterion (0.01/10s) first finds each still.
TEST(LabStability, StillSolutionsWithAFlickeringDigitAreStableMovingOnesNot) {
  struct Case {
    const char* name;
    std::function<double(double seconds, std::mt19937_64& random)> truth;
    bool stable;
  };
  std::normal_distribution<double> unit;
  const auto noise = [&unit](double sd) {
    return [sd, unit](double, std::mt19937_64& random) mutable {
      return 7.0 + sd * unit(random);
    };
  };
  const std::vector<Case> cases = {
      {"still, no flicker", [](double, auto&) { return 7.002; }, true},
      {"still, last digit flickers (noise 0.004)", noise(0.004), true},
      {"still, on a digit's edge",
       [](double seconds, auto&) {
         return 7.005 + (static_cast<int>(seconds * 10) % 2 ? 1e-4 : -1e-4);
       },
       true},
      {"barely moving: 0.005 over the window",
       [](double seconds, auto&) { return 7.0 + 0.0005 * seconds; }, true},
      {"settling: 0.01 every 4 s",
       [](double seconds, auto&) { return 7.0 + 0.0025 * seconds; }, false},
      {"settling with flicker",
       [&](double seconds, std::mt19937_64& random) {
         return 7.0 + 0.0025 * seconds + 0.004 * unit(random);
       },
       false},
      {"a step of 0.05 at 8 s",
       [](double seconds, auto&) { return seconds < 8 ? 7.0 : 7.05; }, false},
      {"a step of two digits at 8 s",
       [](double seconds, auto&) { return seconds < 8 ? 7.0 : 7.021; }, false},
      {"noise larger than delta (0.02)", noise(0.02), false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::mt19937_64 random(7);
    StabilityWatch watch;
    watch.criterion = {0.01, 10s};
    watch.resolution = 0.01;
    std::optional<double> firstStable;
    for (int tenth = 0; tenth <= 150 && !firstStable; ++tenth) {
      const double seconds = tenth / 10.0;
      const double shown = std::round(test.truth(seconds, random) * 100) / 100;
      AddReading(watch, tenth * 100ms, shown);
      if (IsStable(watch)) firstStable = seconds;
    }
    // A wait ends at the first stable reading: once a whole window is seen
    // for a still solution, never within 15 s for a moving one.
    EXPECT_EQ(firstStable, test.stable ? std::optional(10.0) : std::nullopt)
        << "spread " << Spread(watch) << ", drift " << Drift(watch);
  }
}

TEST(LabStability, TheDriftIsTheLeastSquaresLineAcrossTheWindow) {
  StabilityWatch watch;
  watch.criterion = {0.01, 10s};
  EXPECT_EQ(Drift(watch), 0);
  AddReading(watch, 0s, 7.0);
  EXPECT_EQ(Drift(watch), 0);
  // Up and down again: the line is flat however far the middle went.
  AddReading(watch, 5s, 7.5);
  AddReading(watch, 10s, 7.0);
  EXPECT_NEAR(Drift(watch), 0, 1e-12);
  AddGap(watch);
  // Falling 0.003 a second: 0.03 over a window of 10 s.
  for (int second = 0; second <= 4; ++second) {
    AddReading(watch, second * 1s, 7.0 - 0.003 * second);
  }
  EXPECT_NEAR(Drift(watch), 0.03, 1e-9);
}

TEST(LabSummary, DriftIsTheLeastSquaresSlopePerMinute) {
  ChannelStatistics statistics;
  EXPECT_FALSE(DriftPerMinute(statistics));
  AddToStatistics(statistics, 0, 7.00);
  EXPECT_FALSE(DriftPerMinute(statistics));
  AddToStatistics(statistics, 1, 7.03);
  AddToStatistics(statistics, 2, 7.02);
  AddToStatistics(statistics, 3, 7.05);
  // Slope of (0,0) (1,3) (2,2) (3,5) in hundredths: 1.4.
  ASSERT_TRUE(DriftPerMinute(statistics));
  EXPECT_NEAR(*DriftPerMinute(statistics), 0.014, 1e-12);
  EXPECT_EQ(statistics.minimum, 7.00);
  EXPECT_EQ(statistics.maximum, 7.05);

  ChannelStatistics steady;
  for (int i = 0; i < 1000; ++i) AddToStatistics(steady, i * 0.01, 7.01);
  EXPECT_EQ(*DriftPerMinute(steady), 0.0) << "no drift made of rounding";
}

// The one reading of a number: '.' only, the whole text, finite.
TEST(LabNumber, ReadsOnlyWholeFiniteNumbersWithAPoint) {
  const struct {
    const char* text;
    double expected;
  } taken[] = {
      {"7.01", 7.01}, {"-12", -12}, {"1e-3", 0.001},  {"0", 0},
      {"14", 14},     {"0.5", 0.5}, {"-0.25", -0.25},
  };
  for (const auto& c : taken) {
    double value = 99;
    EXPECT_TRUE(ReadNumber(c.text, value)) << c.text;
    EXPECT_EQ(value, c.expected) << c.text;
  }
  for (const char* text :
       {"", " 7", "7 ", "+1", "++1", "0x10", "inf", "-inf", "nan", "1e400",
        "7,01", "1.2.3", "7.01x", "-", ".", "e5"}) {
    double value = 99;
    EXPECT_FALSE(ReadNumber(text, value)) << text;
    EXPECT_EQ(value, 99) << "left as it was: " << text;
  }
  double zero = 1;
  ASSERT_TRUE(ReadNumber("-0", zero));
  EXPECT_FALSE(std::signbit(zero)) << "-0 is read as 0";
}

TEST(LabNumber, CountsAreDigitsWithinTheLimit) {
  std::uint64_t count = 7;
  EXPECT_TRUE(ReadCount("1", 1000, count));
  EXPECT_EQ(count, 1u);
  EXPECT_TRUE(ReadCount("1000", 1000, count));
  EXPECT_EQ(count, 1000u);
  for (const char* text : {"", "-1", "+1", "1001", "1e3", "1.0", " 1",
                           "18446744073709551616", "0x10"}) {
    EXPECT_FALSE(ReadCount(text, 1000, count)) << text;
  }
}

// A volume typed at the prompt: either decimal mark, nothing a burette
// cannot hold.
TEST(LabNumber, TypedVolumesTakeAPointOrAComma) {
  const struct {
    const char* text;
    double expected;
  } taken[] = {{"2.5", 2.5}, {"2,5", 2.5},   {"0", 0},
               {"12", 12},   {"0,05", 0.05}, {"1000", 1000}};
  for (const auto& c : taken) {
    double volume = 99;
    EXPECT_TRUE(ReadTypedVolume(c.text, volume)) << c.text;
    EXPECT_EQ(volume, c.expected) << c.text;
  }
  for (const char* text :
       {"", "0x10", "++1", "+1", "-1", "inf", "nan", "1e308", "1000.5", "2,5,1",
        "2.5,1", "1,2.5", "2,5x", "abc", "-0"}) {
    double volume = 99;
    EXPECT_FALSE(ReadTypedVolume(text, volume)) << text;
  }
}

// Every number of a line takes the locale's mark; what only looks like one,
// in a name or in quotes, keeps its '.'.
TEST(LabNumber, EveryNumberOfALineTakesTheDecimalMark) {
  const struct {
    const char* line;
    const char* expected;
  } cases[] = {
      {"24.98 mL at pH 9.17", "24,98 mL at pH 9,17"},
      {"equivalence at 24.98 mL, pH 9.17; half 4.76",
       "equivalence at 24,98 mL, pH 9,17; half 4,76"},
      {"-0.5 pH/min.", "-0,5 pH/min."},
      {"(spread 0.01/0.02)", "(spread 0,01/0,02)"},
      {"1.5m", "1,5m"},
      {"wrote run2.5.csv in 1.5 s", "wrote run2.5.csv in 1,5 s"},
      {"/tmp/1.5.csv: 3.25 mL", "/tmp/1.5.csv: 3,25 mL"},
      {"cannot write 1.5.csv", "cannot write 1.5.csv"},
      {"phm210-lab 1.2.3", "phm210-lab 1.2.3"},
      {"line 3: '2.5x' is no volume; 2.5 mL",
       "line 3: '2.5x' is no volume; 2,5 mL"},
      {"the channel's 7.5", "the channel's 7,5"},
      {"at 12:30:05.123", "at 12:30:05.123"},
      {"7 samples", "7 samples"},
      {"offset -0.0 mV, -0.05 pH, -0", "offset 0,0 mV, -0,05 pH, 0"},
      {"2026-00-01 -12.0", "2026-00-01 -12,0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithDecimalPoint(c.line, ","), c.expected) << c.line;
  }
}

// No output shows nan, inf or -0: records leave the cell empty, JSON says
// null.
TEST(LabNumber, NoTextForWhatIsNotANumber) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(ShortestText(nan), "");
  EXPECT_EQ(ShortestText(-inf), "");
  EXPECT_EQ(ShortestText(-0.0), "0");
  EXPECT_EQ(JsonNumberText(nan), "null");
  EXPECT_EQ(JsonNumberText(inf), "null");
  EXPECT_EQ(JsonNumberText(-0.0), "0");
  JsonFields fields;
  AddNumber(fields, "slope", nan);
  EXPECT_EQ(ObjectText(fields), "{\"slope\":null}");
  EXPECT_EQ(LocaleText(nan), "-");
  EXPECT_EQ(WithDecimalPoint("offset -0.0 mV", "."), "offset 0.0 mV");
}

TEST(LabNumber, WorkedOutValuesAreRoundedToTheResolution) {
  EXPECT_EQ(LocaleRoundedText(0.009999999999999787, 2), "0.01");
  EXPECT_EQ(LocaleRoundedText(7.0133333333, 2), "7.01");
  EXPECT_EQ(LocaleRoundedText(-0.001, 2), "0") << "never -0";
  EXPECT_EQ(LocaleRoundedText(-12.34, 1), "-12.3");
  EXPECT_EQ(LocaleRoundedText(25, 1), "25");
}

// A minute of samples at least before a drift is shown, and means at the
// channel's resolution.
TEST(LabSummary, DriftOnlyOverAMinuteAndMeansAtTheResolution) {
  SessionSummary brief;
  brief.samples = 3;
  for (const double minutes : {0.0, 0.005, 0.01}) {
    AddToStatistics(brief.channels[0], minutes, 7.00 + minutes * 61);
  }
  EXPECT_FALSE(DriftPerMinute(brief.channels[0]));
  EXPECT_EQ(SummaryText(brief, {0}, std::chrono::milliseconds(600)),
            "phm210-lab: 3 samples in 0.6 s, 0 gaps (0 skipped, 0 without a "
            "value)\n"
            "  ph: min 7 mean 7.31 max 7.61 pH\n");

  SessionSummary longer;
  longer.samples = 3;
  AddToStatistics(longer.channels[2], 0, 25.1);
  AddToStatistics(longer.channels[2], 1, 25.2);
  AddToStatistics(longer.channels[2], 2, 25.2);
  EXPECT_EQ(SummaryText(longer, {2}, std::chrono::seconds(120)),
            "phm210-lab: 3 samples in 120 s, 0 gaps (0 skipped, 0 without a "
            "value)\n"
            "  temp: min 25.1 mean 25.2 max 25.2 degC, drift 0.05 degC/min\n");
}

}  // namespace
