#include "chemistry/buffer_tables.h"

#include <array>
#include <cmath>

namespace {

// DIN 19266 / NIST primary standards (R. G. Bates' values as tabulated in
// DIN 19266 and in the IUPAC recommendations of 2002, Pure Appl. Chem. 74,
// 2169), three decimals as published, 0 to 60 °C.
constexpr BufferPoint kTetroxalate[] = {
    {0, 1.666},  {5, 1.668},  {10, 1.670}, {15, 1.672}, {20, 1.675},
    {25, 1.679}, {30, 1.683}, {35, 1.688}, {40, 1.694}, {45, 1.700},
    {50, 1.707}, {55, 1.715}, {60, 1.723},
};
constexpr BufferPoint kPhthalate[] = {
    {0, 4.003},  {5, 3.999},  {10, 3.998}, {15, 3.999}, {20, 4.002},
    {25, 4.008}, {30, 4.015}, {35, 4.024}, {40, 4.035}, {45, 4.047},
    {50, 4.060}, {55, 4.075}, {60, 4.091},
};
constexpr BufferPoint kPhosphate[] = {
    {0, 6.984},  {5, 6.951},  {10, 6.923}, {15, 6.900}, {20, 6.881},
    {25, 6.865}, {30, 6.853}, {35, 6.844}, {40, 6.838}, {45, 6.834},
    {50, 6.833}, {55, 6.834}, {60, 6.836},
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
    {4.01, "potassium hydrogen phthalate 0.05 mol/kg", kPhthalate},
    {6.86, "KH2PO4 + Na2HPO4, 0.025 mol/kg each", kPhosphate},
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

std::optional<double> BufferPhAt(const BufferTable& buffer,
                                 double temperatureC) {
  const std::span<const BufferPoint> points = buffer.points;
  if (!(temperatureC >= points.front().temperatureC &&
        temperatureC <= points.back().temperatureC)) {
    return std::nullopt;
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
