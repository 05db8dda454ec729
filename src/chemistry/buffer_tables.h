#pragma once
// pH calibration buffers and their pH against temperature, from published
// tables: a buffer named by its value at 25 °C reads another value at the
// temperature of the measurement, and a calibration must use that one.

#include <optional>
#include <span>
#include <string_view>

enum class BufferSet {
  Nist,       // the primary standards of DIN 19266 and NIST
  Technical,  // the technical buffers 4.01, 7.00, 10.01
};

// "nist", "technical".
std::string_view BufferSetName(BufferSet set);
std::optional<BufferSet> BufferSetNamed(std::string_view name);

struct BufferPoint {
  double temperatureC;
  double ph;
};

// A primary standard's pH as published: pH(T) = A/T + B + C·T + D·T², T in
// kelvin, over the temperatures of its table.
struct PhEquation {
  double a, b, c, d;
};

double PhFromEquation(const PhEquation& equation, double temperatureC);

struct BufferTable {
  double nominalPh;         // its value at 25 °C, by which people name it
  std::string_view recipe;  // what it is made of
  std::span<const BufferPoint> points;  // by rising temperature
  // When set, the points come from it and the pH between them too.
  const PhEquation* equation = nullptr;
};

// The buffers of a set, by rising nominal pH.
std::span<const BufferTable> BuffersOf(BufferSet set);

// Where the set's values come from, for the manual and the records.
std::string_view BufferSetSource(BufferSet set);

// The set's buffer named by `nominalPh` (its value at 25 °C, within 0.005);
// none when the set has no such buffer.
const BufferTable* FindBuffer(BufferSet set, double nominalPh);

// The buffer's pH at the temperature: from its equation, or linear between
// the table's points; none outside the table's temperatures.
std::optional<double> BufferPhAt(const BufferTable& buffer,
                                 double temperatureC);
