#pragma once
// The electrode's health from its potentials in known buffers.

#include <optional>
#include <string_view>
#include <vector>

struct BufferReading {
  double ph;            // the buffer's pH at its temperature
  double mv;            // the stable potential in it
  double temperatureC;  // the stable temperature in it
};

// WrongOrder: the potential rises with the pH, which no electrode does; the
// buffers were measured in another order than given.
enum class ElectrodeVerdict { Good, Warn, Replace, WrongOrder };

struct ElectrodeHealth {
  double slopeMvPerPh;                // least squares of mV against pH
  double nernstMvPerPh;               // the ideal slope at the mean temperature
  double slopePercent;                // of the ideal slope
  double offsetMv;                    // the fitted potential at pH 7
  double temperatureC;                // the mean temperature
  std::optional<double> zeroPointPh;  // where the line crosses 0 mV
  ElectrodeVerdict verdict;
  // With WrongOrder: the buffers' pH in the order of the readings that
  // gives the best falling line.
  std::vector<double> orderThatFits;
};

// Needs at least two buffers of different pH. A rising line has the
// WrongOrder verdict, with the order of the buffers that fits.
ElectrodeHealth CheckElectrode(const std::vector<BufferReading>& readings);

// good: 95 to 102 % and |offset| at most 15 mV; warn: 90 to 105 % and at
// most 30 mV; replace: anything else.
ElectrodeVerdict VerdictOf(double slopePercent, double offsetMv);

std::string_view VerdictWord(ElectrodeVerdict verdict);
