#pragma once
// An electrode check's result as `electrode --format json` gives it, and
// the figures rounded as every output of the check shows them.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "lab/electrode/buffer_recognition.h"
#include "lab/electrode/electrode_check.h"

// Results are shown to the precision the meter's readings carry. The
// division by a whole power of ten gives the double nearest the decimal
// (0.6), where a multiplication by 0.1 would not (0.6000000000000001).
double Rounded(double value, double perUnit);

struct ShownResults {
  double slope, percent, offset, temperature;
};

ShownResults RoundedResults(const ElectrodeHealth& health);

// The buffers left out, and why, for the messages, the result and the
// history: "pH 7 (not stable within 1 min)".
struct MissingBuffer {
  std::optional<double> ph;  // none: a buffer that was not recognised
  std::string why;
  std::size_t position = 0;  // which buffer read it was, from 1
};

// "pH 7" for a named buffer, "buffer 3" for one not recognised.
std::string MissingName(const MissingBuffer& buffer);

// What a buffer read gave beyond the fit's point: its name.
struct BufferDetail {
  double nominalPh;  // as named (its value at 25 degC), or as recognised
  std::size_t position = 0;  // which buffer read it was, from 1
};

// Whether the figures of the fit mean anything: not when the readings do
// not belong to the buffers as named.
bool FiguresHold(const ElectrodeHealth& health);

// "technical", "nist", or "custom" for values taken as given.
std::string SetName(const BufferChoice& choice);

// The result object, without a line end; `details` go with `readings`.
std::string ElectrodeResultJson(const ElectrodeHealth& health,
                                const BufferChoice& choice,
                                const std::vector<BufferReading>& readings,
                                const std::vector<BufferDetail>& details,
                                const std::vector<MissingBuffer>& missing);
