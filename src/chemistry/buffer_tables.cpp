#include "chemistry/buffer_tables.h"

#include <array>
#include <cmath>

namespace {

constexpr double kZeroCelsius = 273.15;

constexpr double EquationPh(const PhEquation& equation, double temperatureC) {
  const double t = temperatureC + kZeroCelsius;
  return equation.a / t + equation.b + equation.c * t + equation.d * t * t;
}

// The table of a primary standard, every 5 °C from 0 to 60 °C, as its
// equation gives it: the points a reader of the table sees are the
// published equation's, not copied figures.
constexpr std::array<BufferPoint, 13> PointsOf(const PhEquation& equation) {
  std::array<BufferPoint, 13> points{};
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double temperature = 5.0 * static_cast<double>(i);
    points[i] = {temperature, EquationPh(equation, temperature)};
  }
  return points;
}

// DIN 19266 / NIST primary standards, 0 to 60 °C.
//
// Potassium hydrogen phthalate, 0.05 mol/kg: H. B. Hetzer, R. A. Durst,
// R. A. Robinson, R. G. Bates, J. Res. Natl. Bur. Stand. 81A (1977) 21,
// "Standard pH values for the potassium hydrogen phthalate reference buffer
// solution from 0 to 60 °C" (NBS SRM 185d): 4.010 at 0 °C, 4.006 at 25 °C.
constexpr PhEquation kPhthalateEquation{2073.44, -13.3270, 0.045199,
                                        -3.4846e-5};
// KH2PO4 + Na2HPO4, 0.025 mol/kg each: R. G. Bates, S. F. Acree,
// J. Res. Natl. Bur. Stand. 34 (1945) 373, "pH of aqueous mixtures of
// potassium dihydrogen phosphate and disodium hydrogen phosphate at 0 to
// 60 °C": 6.984 at 0 °C, 6.865 at 25 °C, as the tables print them.
constexpr PhEquation kPhosphateEquation{3459.39, -21.0574, 0.073301,
                                        -6.2266e-5};
constexpr std::array<BufferPoint, 13> kPhthalate = PointsOf(kPhthalateEquation);
constexpr std::array<BufferPoint, 13> kPhosphate = PointsOf(kPhosphateEquation);

// Tetroxalate, borax and calcium hydroxide: R. G. Bates' values as
// tabulated in DIN 19266 and in the IUPAC recommendations of 2002 (Pure
// Appl. Chem. 74, 2169), three decimals as published.
constexpr BufferPoint kTetroxalate[] = {
    {0, 1.666},  {5, 1.668},  {10, 1.670}, {15, 1.672}, {20, 1.675},
    {25, 1.679}, {30, 1.683}, {35, 1.688}, {40, 1.694}, {45, 1.700},
    {50, 1.707}, {55, 1.715}, {60, 1.723},
};
constexpr BufferPoint kBorax[] = {
    {0, 9.464},  {5, 9.395},  {10, 9.332}, {15, 9.276}, {20, 9.225},
    {25, 9.180}, {30, 9.139}, {35, 9.102}, {40, 9.068}, {45, 9.038},
    {50, 9.011}, {55, 8.985}, {60, 8.962},
};
constexpr BufferPoint kCalciumHydroxide[] = {
    {0, 13.423},  {5, 13.207},  {10, 13.003}, {15, 12.810}, {20, 12.627},
    {25, 12.454}, {30, 12.289}, {35, 12.133}, {40, 11.984}, {45, 11.841},
    {50, 11.705}, {55, 11.574}, {60, 11.449},
};

// Technical buffers (DIN 19267 kind), two decimals as their makers print
// them on the bottle, 0 to 60 °C.
constexpr BufferPoint kTechnical401[] = {
    {0, 4.01},  {5, 4.01},  {10, 4.00}, {15, 4.00}, {20, 4.00},
    {25, 4.01}, {30, 4.01}, {35, 4.02}, {40, 4.03}, {45, 4.04},
    {50, 4.06}, {55, 4.08}, {60, 4.09},
};
constexpr BufferPoint kTechnical700[] = {
    {0, 7.12},  {5, 7.09},  {10, 7.06}, {15, 7.04}, {20, 7.02},
    {25, 7.00}, {30, 6.99}, {35, 6.98}, {40, 6.98}, {45, 6.97},
    {50, 6.97}, {55, 6.97}, {60, 6.98},
};
constexpr BufferPoint kTechnical1001[] = {
    {0, 10.32},  {5, 10.25}, {10, 10.18}, {15, 10.12}, {20, 10.06},
    {25, 10.01}, {30, 9.97}, {35, 9.93},  {40, 9.89},  {45, 9.86},
    {50, 9.83},  {55, 9.81}, {60, 9.79},
};

constexpr BufferTable kNist[] = {
    {1.68, "potassium tetroxalate 0.05 mol/kg", kTetroxalate},
    {4.01, "potassium hydrogen phthalate 0.05 mol/kg", kPhthalate,
     &kPhthalateEquation},
    {6.86, "KH2PO4 + Na2HPO4, 0.025 mol/kg each", kPhosphate,
     &kPhosphateEquation},
    {9.18, "borax 0.01 mol/kg", kBorax},
    {12.45, "calcium hydroxide, saturated at 25 degC", kCalciumHydroxide},
};
constexpr BufferTable kTechnical[] = {
    {4.01, "phthalate", kTechnical401},
    {7.00, "phosphate", kTechnical700},
    {10.01, "carbonate", kTechnical1001},
};

struct SetEntry {
  BufferSet set;
  std::string_view name;
  std::span<const BufferTable> buffers;
  std::string_view source;
};

constexpr std::array<SetEntry, 2> kSets{{
    {BufferSet::Nist, "nist", kNist,
     "DIN 19266 / NIST primary standards (Bates; IUPAC 2002)"},
    {BufferSet::Technical, "technical", kTechnical,
     "technical buffers (DIN 19267 kind), the makers' printed tables"},
}};

const SetEntry& EntryOf(BufferSet set) {
  for (const SetEntry& entry : kSets) {
    if (entry.set == set) return entry;
  }
  return kSets.front();
}

}  // namespace

std::string_view BufferSetName(BufferSet set) { return EntryOf(set).name; }

std::optional<BufferSet> BufferSetNamed(std::string_view name) {
  for (const SetEntry& entry : kSets) {
    if (entry.name == name) return entry.set;
  }
  return std::nullopt;
}

std::span<const BufferTable> BuffersOf(BufferSet set) {
  return EntryOf(set).buffers;
}

std::string_view BufferSetSource(BufferSet set) { return EntryOf(set).source; }

const BufferTable* FindBuffer(BufferSet set, double nominalPh) {
  for (const BufferTable& buffer : BuffersOf(set)) {
    if (std::fabs(buffer.nominalPh - nominalPh) <= 0.005) return &buffer;
  }
  return nullptr;
}

double PhFromEquation(const PhEquation& equation, double temperatureC) {
  return EquationPh(equation, temperatureC);
}

std::optional<double> BufferPhAt(const BufferTable& buffer,
                                 double temperatureC) {
  const std::span<const BufferPoint> points = buffer.points;
  if (!(temperatureC >= points.front().temperatureC &&
        temperatureC <= points.back().temperatureC)) {
    return std::nullopt;
  }
  if (buffer.equation != nullptr) {
    return EquationPh(*buffer.equation, temperatureC);
  }
  for (std::size_t i = 1; i < points.size(); ++i) {
    const BufferPoint& low = points[i - 1];
    const BufferPoint& high = points[i];
    if (temperatureC <= high.temperatureC) {
      const double share = (temperatureC - low.temperatureC) /
                           (high.temperatureC - low.temperatureC);
      return low.ph + share * (high.ph - low.ph);
    }
  }
  return points.back().ph;
}
