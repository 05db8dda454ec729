#pragma once
// The electrode's health from its potentials in known buffers.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

struct BufferReading {
  double ph;                   // the buffer's pH at its temperature
  double mv;                   // the stable potential in it
  double temperatureC;         // the stable temperature in it
  double responseSeconds = 0;  // how long the potential took to settle
};

// WrongOrder: the potential rises with the pH, which no electrode does; the
// buffers were measured in another order than given. CheckBuffers: the
// readings do not belong to the buffers named (two swapped, the electrode
// left in one buffer, a wrong bottle); the electrode is not judged.
// Incomplete: the check was cut short and judges nothing.
enum class ElectrodeVerdict {
  Good,
  Warn,
  Replace,
  WrongOrder,
  CheckBuffers,
  Incomplete
};

// With CheckBuffers, why: the readings fit another order of the buffers
// (`orderThatFits`), two buffers gave nearly the same potential, or one
// buffer lies far off the line through the others.
enum class BufferDoubt { None, Swapped, SamePotential, OffTheLine };

struct ElectrodeHealth {
  double slopeMvPerPh;                // least squares of mV against pH
  double nernstMvPerPh;               // the ideal slope at the mean temperature
  double slopePercent;                // of the ideal slope
  double offsetMv;                    // the fitted potential at pH 7
  double temperatureC;                // the mean temperature
  std::optional<double> zeroPointPh;  // where the line crosses 0 mV
  double slowestResponseSeconds;      // the longest settling of the buffers
  bool slowResponse;                  // more than kSlowResponseSeconds
  ElectrodeVerdict verdict;
  // With WrongOrder or Swapped: the buffers' pH in the order of the
  // readings that gives the best falling line.
  std::vector<double> orderThatFits;
  BufferDoubt doubt = BufferDoubt::None;
  // With CheckBuffers: the buffers in question, by their index in the
  // readings.
  std::vector<std::size_t> buffersInQuestion;
};

// An electrode that takes longer than this to settle in a buffer is worn or
// its diaphragm is clogged, whatever its slope: at best a warning.
inline constexpr double kSlowResponseSeconds = 30;

// Needs at least two buffers of different pH. A rising line has the
// WrongOrder verdict, with the order of the buffers that fits; readings that
// do not belong to the buffers as named have CheckBuffers.
ElectrodeHealth CheckElectrode(const std::vector<BufferReading>& readings);

// good: 95 to 102 % and |offset| at most 15 mV; warn: 90 to 105 % and at
// most 30 mV; replace: anything else.
ElectrodeVerdict VerdictOf(double slopePercent, double offsetMv);

std::string_view VerdictWord(ElectrodeVerdict verdict);
