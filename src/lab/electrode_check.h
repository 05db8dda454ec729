#pragma once
// The electrode's health from its potentials in known buffers.

#include <string_view>
#include <vector>

struct BufferReading {
  double ph;            // the buffer's nominal pH
  double mv;            // the stable potential in it
  double temperatureC;  // the stable temperature in it
};

enum class ElectrodeVerdict { Good, Warn, Replace };

struct ElectrodeHealth {
  double slopeMvPerPh;   // least squares of mV against pH
  double nernstMvPerPh;  // the ideal slope at the mean temperature
  double slopePercent;   // of the ideal slope
  double offsetMv;       // the fitted potential at pH 7
  double temperatureC;   // the mean temperature
  ElectrodeVerdict verdict;
};

// Needs at least two buffers of different pH.
ElectrodeHealth CheckElectrode(const std::vector<BufferReading>& readings);

// good: 95 to 102 % and |offset| at most 15 mV; warn: 90 to 105 % and at
// most 30 mV; replace: anything else.
ElectrodeVerdict VerdictOf(double slopePercent, double offsetMv);

std::string_view VerdictWord(ElectrodeVerdict verdict);
