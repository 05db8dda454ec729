// Electrode checks with buffers at their temperature: choosing the buffer
// set, recognising buffers from the potential, and what a check reports.

#include "lab/electrode/buffer_recognition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lab/electrode/electrode_check.h"

namespace {

// An electrode of `percent` of the Nernst slope and `offsetMv` at pH 7,
// written out here rather than taken from the code under test:
// E = E0 - ln(10)·R·T/F·(pH - 7), with R and F of CODATA 2018.
double ElectrodeMv(double percent, double offsetMv, double ph,
                   double temperatureC) {
  const double gasConstant = 8.314462618;  // J/(mol·K)
  const double faraday = 96485.33212;      // C/mol
  const double kelvin = temperatureC + 273.15;
  const double idealMvPerPh =
      -std::log(10.0) * gasConstant * kelvin / faraday * 1000;
  return offsetMv + percent / 100 * idealMvPerPh * (ph - 7);
}

TEST(BufferSets, ChosenByTheValuesNamed) {
  const struct {
    std::vector<double> nominal;
    std::optional<BufferSet> asked;
    std::optional<BufferSet> chosen;  // none: refused
    const char* problemPart;
  } cases[] = {
      {{4.01, 7.00, 10.01}, {}, BufferSet::Technical, ""},
      {{6.86, 9.18}, {}, BufferSet::Nist, ""},
      {{4.01, 6.86}, {}, BufferSet::Nist, ""},
      {{4.01, 7.00}, BufferSet::Technical, BufferSet::Technical, ""},
      {{4.01, 6.86},
       BufferSet::Technical,
       {},
       "pH 6.86 is no buffer of the technical set"},
      // "4,1,7,0" typed for 4.01 and 7.00: each is in no set.
      {{4, 1, 7, 0}, {}, {}, "pH 4.00 is in no buffer set"},
      {{7.00, 6.86}, {}, {}, "no one buffer set holds all"},
  };
  for (const auto& c : cases) {
    const BufferChoice choice = ChooseBufferSet(c.nominal, c.asked);
    EXPECT_EQ(choice.set, c.chosen) << c.problemPart;
    EXPECT_NE(choice.problem.find(c.problemPart), std::string::npos)
        << choice.problem;
    EXPECT_EQ(choice.problem.empty(), c.chosen.has_value()) << choice.problem;
  }
}

TEST(BufferSets, TheFitUsesThePhAtTheTemperature) {
  const BufferChoice technical =
      ChooseBufferSet({4.01, 7.00, 10.01}, std::nullopt);
  EXPECT_NEAR(*PhAtTemperature(technical, 2, 10), 10.18, 0.005);
  EXPECT_NEAR(*PhAtTemperature(technical, 1, 40), 6.98, 0.005);
  EXPECT_FALSE(PhAtTemperature(technical, 0, 75));
  // Custom values are taken as given, at any temperature.
  BufferChoice custom;
  custom.nominal = {4.00, 7.02};
  EXPECT_EQ(*PhAtTemperature(custom, 1, 10), 7.02);
}

// The acceptance case: an electrode at 97 % and +8 mV, checked at 10 and at
// 35 degC in buffers at their true pH, reads 97 % and 8 mV, not the 25 degC
// values' 99.7 % / 4 mV.
TEST(ElectrodeCheck, BuffersAtTheirTemperatureGiveTheTrueSlope) {
  for (const double temperature : {10.0, 35.0}) {
    const BufferChoice choice =
        ChooseBufferSet({4.01, 7.00, 10.01}, std::nullopt);
    std::vector<BufferReading> readings;
    for (std::size_t i = 0; i < 3; ++i) {
      const double ph = *PhAtTemperature(choice, i, temperature);
      // The meter shows whole millivolts.
      readings.push_back(
          {ph, std::round(ElectrodeMv(97, 8, ph, temperature)), temperature});
    }
    const ElectrodeHealth health = CheckElectrode(readings);
    EXPECT_NEAR(health.slopePercent, 97, 0.5) << temperature;
    EXPECT_NEAR(health.offsetMv, 8, 1) << temperature;
    EXPECT_EQ(health.verdict, ElectrodeVerdict::Good);
    ASSERT_TRUE(health.zeroPointPh);
    EXPECT_NEAR(*health.zeroPointPh, 7 + 8 / (0.97 * 59.16), 0.1);
  }
}

// The potential of an electrode at 97 % and +8 mV in each buffer read, at
// 25 degC, the buffers being given the pH of `named`.
std::vector<BufferReading> Read(const std::vector<double>& inBuffer,
                                const std::vector<double>& named,
                                double responseSeconds = 2) {
  std::vector<BufferReading> readings;
  for (std::size_t i = 0; i < inBuffer.size(); ++i) {
    readings.push_back({named[i],
                        std::round(ElectrodeMv(97, 8, inBuffer[i], 25)), 25,
                        responseSeconds});
  }
  return readings;
}

// Readings that do not belong to the buffers named blame the buffers, and
// name them; an electrode that is merely poor is still judged.
TEST(ElectrodeCheck, ReadingsThatDoNotFitTheBuffersNamedBlameTheBuffers) {
  const std::vector<double> named = {4.01, 7.00, 10.01};
  const struct {
    const char* what;
    std::vector<double> inBuffer;
    ElectrodeVerdict verdict;
    BufferDoubt doubt;
    std::vector<std::size_t> inQuestion;
  } cases[] = {
      {"7.00 and 4.01 swapped",
       {7.00, 4.01, 10.01},
       ElectrodeVerdict::CheckBuffers,
       BufferDoubt::Swapped,
       {0, 1}},
      {"left in the 4.01 for the 7.00",
       {4.01, 4.01, 10.01},
       ElectrodeVerdict::CheckBuffers,
       BufferDoubt::SamePotential,
       {0, 1}},
      {"a 9.18 bottle for the 10.01",
       {4.01, 7.00, 9.18},
       ElectrodeVerdict::CheckBuffers,
       BufferDoubt::OffTheLine,
       {2}},
      {"all in order",
       {4.01, 7.00, 10.01},
       ElectrodeVerdict::Good,
       BufferDoubt::None,
       {}},
  };
  for (const auto& c : cases) {
    const ElectrodeHealth health = CheckElectrode(Read(c.inBuffer, named));
    EXPECT_EQ(health.verdict, c.verdict) << c.what;
    EXPECT_EQ(health.doubt, c.doubt) << c.what;
    EXPECT_EQ(health.buffersInQuestion, c.inQuestion) << c.what;
  }
  // Two buffers of nearly the same potential, with two buffers only.
  const ElectrodeHealth two = CheckElectrode(Read({7.00, 7.00}, {4.01, 7.00}));
  EXPECT_EQ(VerdictWord(two.verdict), "check-buffers");
  // A worn electrode, straight but flat, is the electrode's fault.
  std::vector<BufferReading> worn;
  for (const double ph : named)
    worn.push_back({ph, ElectrodeMv(80, 5, ph, 25), 25});
  EXPECT_EQ(CheckElectrode(worn).verdict, ElectrodeVerdict::Replace);
}

// An electrode that settles slowly is judged so, as meters do, whatever its
// slope and offset: warn past 30 s.
TEST(ElectrodeCheck, SlowResponseWarns) {
  const std::vector<double> buffers = {4.01, 7.00, 10.01};
  const struct {
    double seconds;
    ElectrodeVerdict verdict;
  } cases[] = {{5, ElectrodeVerdict::Good},
               {30, ElectrodeVerdict::Good},
               {30.1, ElectrodeVerdict::Warn},
               {45, ElectrodeVerdict::Warn}};
  for (const auto& c : cases) {
    const ElectrodeHealth health =
        CheckElectrode(Read(buffers, buffers, c.seconds));
    EXPECT_EQ(health.verdict, c.verdict) << c.seconds;
    EXPECT_EQ(health.slowestResponseSeconds, c.seconds);
    EXPECT_EQ(health.slowResponse, c.seconds > 30) << c.seconds;
  }
}

// Buffers measured in another order than given make the potential rise
// with the pH: that is said, with the order that fits, never "replace".
TEST(ElectrodeCheck, RisingLineNamesTheOrderThatFits) {
  const double t = 25;
  const std::vector<double> given = {4.01, 7.00, 10.01};
  // Measured from 10.01 down to 4.01, given from 4.01 up.
  std::vector<BufferReading> reversed;
  for (std::size_t i = 0; i < 3; ++i) {
    reversed.push_back({given[i], ElectrodeMv(98, 3, given[2 - i], t), t});
  }
  const ElectrodeHealth health = CheckElectrode(reversed);
  EXPECT_EQ(health.verdict, ElectrodeVerdict::WrongOrder);
  EXPECT_EQ(VerdictWord(health.verdict), "wrong-order");
  EXPECT_EQ(health.orderThatFits, (std::vector<double>{10.01, 7.00, 4.01}));
}

TEST(BufferRecognition, EachBufferFromItsPotential) {
  const double t = 20;
  const BufferSet set = BufferSet::Technical;
  std::vector<BufferReading> recognised;
  // An electrode at 93 % and -22 mV: still within what the first buffer is
  // matched against.
  for (const double nominal : {7.00, 4.01, 10.01}) {
    const double ph = *BufferPhAt(*FindBuffer(set, nominal), t);
    const double mv = ElectrodeMv(93, -22, ph, t);
    const Recognition found = RecognizeBuffer(set, mv, t, recognised);
    ASSERT_NE(found.buffer, nullptr) << found.problem.text;
    EXPECT_EQ(found.buffer->nominalPh, nominal);
    recognised.push_back({ph, mv, t});
  }
  // The same buffer again is named, not taken.
  const double again = ElectrodeMv(93, -22, recognised[1].ph, t);
  const Recognition repeated = RecognizeBuffer(set, again, t, recognised);
  EXPECT_EQ(repeated.buffer, nullptr);
  EXPECT_NE(repeated.problem.text.find("is the pH 4.01 buffer again"),
            std::string::npos)
      << repeated.problem.text;
}

// A bottle of the other set is named as such rather than taken.
TEST(BufferRecognition, ABottleOfTheOtherSetIsNamed) {
  const double t = 25;
  const BufferSet set = BufferSet::Technical;
  const auto ph = [&](BufferSet in, double nominal) {
    return *BufferPhAt(*FindBuffer(in, nominal), t);
  };
  const auto mv = [&](double value) {
    return std::round(ElectrodeMv(100, 0, value, t));
  };
  // Last, with the line known: it lies nearer the 6.86 than the 7.00.
  std::vector<BufferReading> recognised = {
      {ph(set, 4.01), mv(ph(set, 4.01)), t},
      {ph(set, 10.01), mv(ph(set, 10.01)), t}};
  const Recognition last =
      RecognizeBuffer(set, mv(ph(BufferSet::Nist, 6.86)), t, recognised);
  EXPECT_EQ(last.buffer, nullptr);
  EXPECT_NE(last.problem.text.find("fits the pH 6.86 buffer of the nist set "
                                   "better than the pH 7.00 buffer of the "
                                   "technical set"),
            std::string::npos)
      << last.problem.text;
  // First, taken for the 7.00 (nothing tells them apart yet); the 10.01
  // after the 4.01 shows it, and it is that earlier one that is named.
  recognised = {{ph(set, 7.00), mv(ph(BufferSet::Nist, 6.86)), t},
                {ph(set, 4.01), mv(ph(set, 4.01)), t}};
  const Recognition after =
      RecognizeBuffer(set, mv(ph(set, 10.01)), t, recognised);
  ASSERT_NE(after.buffer, nullptr) << after.problem.text;
  EXPECT_EQ(after.buffer->nominalPh, 10.01);
  EXPECT_EQ(after.earlierLeftOut, 0u);
  EXPECT_NE(after.earlierWhy.find("fits the pH 6.86 buffer of the nist set "
                                  "better than the pH 7.00 it was taken for"),
            std::string::npos)
      << after.earlierWhy;
  // A true 7.00 stays the 7.00.
  recognised[0].mv = mv(ph(set, 7.00));
  const Recognition plain =
      RecognizeBuffer(set, mv(ph(set, 10.01)), t, recognised);
  ASSERT_NE(plain.buffer, nullptr) << plain.problem.text;
  EXPECT_FALSE(plain.earlierLeftOut);
}

TEST(BufferRecognition, RefusedWhenNoneOrTwoFit) {
  // Far off every buffer of the set.
  Recognition none = RecognizeBuffer(BufferSet::Technical, 90, 25, {});
  EXPECT_EQ(none.buffer, nullptr);
  EXPECT_NE(none.problem.text.find("fits no buffer of the technical set"),
            std::string::npos)
      << none.problem.text;
  EXPECT_EQ(none.problem.code, "buffer-fits-none");
  EXPECT_EQ(ObjectText(none.problem.values),
            R"({"mv":90,"temp_c":25,"set":"technical"})");
  // Near the edge of what the pH 4.01 buffer allows, and not clearly
  // outside what the pH 1.68 one does (an ideal electrode reads 177 and
  // 315 mV): neither is guessed.
  const Recognition two = RecognizeBuffer(BufferSet::Nist, 224, 25, {});
  EXPECT_EQ(two.buffer, nullptr);
  EXPECT_NE(two.problem.text.find("is not clearly either the pH 1.68 or the pH "
                                  "4.01 buffer"),
            std::string::npos)
      << two.problem.text;
  EXPECT_EQ(two.problem.code, "buffer-not-clear");
  // A little nearer to 4.01, it is that one.
  const Recognition clear = RecognizeBuffer(BufferSet::Nist, 205, 25, {});
  ASSERT_NE(clear.buffer, nullptr) << clear.problem.text;
  EXPECT_EQ(clear.buffer->nominalPh, 4.01);
}

}  // namespace
