// The buffer tables against values printed in the published tables, and
// the shape every table must have to be interpolated.

#include "chemistry/buffer_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct CheckPoint {
  BufferSet set;
  double nominalPh;
  double temperatureC;
  double ph;  // as published, to two decimals
};

// Values a chemist finds in the printed tables; each within 0.01.
const CheckPoint kPublished[] = {
    {BufferSet::Nist, 4.01, 10, 4.00},
    {BufferSet::Nist, 4.01, 40, 4.03},
    {BufferSet::Nist, 6.86, 10, 6.92},
    {BufferSet::Nist, 6.86, 40, 6.84},
    {BufferSet::Nist, 9.18, 10, 9.33},
    {BufferSet::Nist, 9.18, 40, 9.07},
    {BufferSet::Nist, 1.68, 50, 1.71},
    {BufferSet::Nist, 12.45, 20, 12.63},
    {BufferSet::Technical, 10.01, 10, 10.18},
    {BufferSet::Technical, 10.01, 40, 9.89},
    {BufferSet::Technical, 7.00, 10, 7.06},
    {BufferSet::Technical, 7.00, 40, 6.98},
    {BufferSet::Technical, 4.01, 20, 4.00},
};

TEST(BufferTables, MeetThePublishedValues) {
  for (const CheckPoint& check : kPublished) {
    SCOPED_TRACE(std::string(BufferSetName(check.set)) + " " +
                 std::to_string(check.nominalPh) + " at " +
                 std::to_string(check.temperatureC));
    const BufferTable* buffer = FindBuffer(check.set, check.nominalPh);
    ASSERT_NE(buffer, nullptr);
    const std::optional<double> ph = BufferPhAt(*buffer, check.temperatureC);
    ASSERT_TRUE(ph);
    EXPECT_NEAR(*ph, check.ph, 0.01 + 1e-9);
  }
}

// Every entry of every table, 0 to 60 °C in steps of 5, against a statement
// written apart from the code: the primary standards' published equations,
// pH(T) = A/T + B + C·T + D·T² (T in kelvin), and their published tables;
// the technical buffers' values as the makers print them on the bottle.
struct Published {
  BufferSet set;
  double nominalPh;
  // Either the equation's coefficients (a non-zero) or the printed values.
  double a, b, c, d;
  std::vector<double> printed;  // at 0, 5, ..., 60 °C
  double within;
};

double FromEquation(const Published& source, double temperatureC) {
  const double t = temperatureC + 273.15;
  return source.a / t + source.b + source.c * t + source.d * t * t;
}

const std::vector<Published>& Sources() {
  static const std::vector<Published> sources = {
      // Hetzer, Durst, Robinson, Bates, J. Res. NBS 81A (1977) 21.
      {BufferSet::Nist,
       4.01,
       2073.44,
       -13.3270,
       0.045199,
       -3.4846e-5,
       {},
       0.0005},
      // Bates, Acree, J. Res. NBS 34 (1945) 373.
      {BufferSet::Nist,
       6.86,
       3459.39,
       -21.0574,
       0.073301,
       -6.2266e-5,
       {},
       0.0005},
      // Bates' values in DIN 19266 and IUPAC 2002 (Pure Appl. Chem. 74,
      // 2169), three decimals.
      {BufferSet::Nist,
       1.68,
       0,
       0,
       0,
       0,
       {1.666, 1.668, 1.670, 1.672, 1.675, 1.679, 1.683, 1.688, 1.694, 1.700,
        1.707, 1.715, 1.723},
       0.0005},
      {BufferSet::Nist,
       9.18,
       0,
       0,
       0,
       0,
       {9.464, 9.395, 9.332, 9.276, 9.225, 9.180, 9.139, 9.102, 9.068, 9.038,
        9.011, 8.985, 8.962},
       0.0005},
      {BufferSet::Nist,
       12.45,
       0,
       0,
       0,
       0,
       {13.423, 13.207, 13.003, 12.810, 12.627, 12.454, 12.289, 12.133, 11.984,
        11.841, 11.705, 11.574, 11.449},
       0.0005},
      // Technical buffers as printed on the bottles, two decimals.
      {BufferSet::Technical,
       4.01,
       0,
       0,
       0,
       0,
       {4.01, 4.01, 4.00, 4.00, 4.00, 4.01, 4.01, 4.02, 4.03, 4.04, 4.06, 4.08,
        4.09},
       0.01},
      {BufferSet::Technical,
       7.00,
       0,
       0,
       0,
       0,
       {7.12, 7.09, 7.06, 7.04, 7.02, 7.00, 6.99, 6.98, 6.98, 6.97, 6.97, 6.97,
        6.98},
       0.01},
      {BufferSet::Technical,
       10.01,
       0,
       0,
       0,
       0,
       {10.32, 10.25, 10.18, 10.12, 10.06, 10.01, 9.97, 9.93, 9.89, 9.86, 9.83,
        9.81, 9.79},
       0.01},
  };
  return sources;
}

TEST(BufferTables, EveryEntryMatchesItsSource) {
  std::size_t compared = 0;
  for (const Published& source : Sources()) {
    const BufferTable* buffer = FindBuffer(source.set, source.nominalPh);
    ASSERT_NE(buffer, nullptr) << source.nominalPh;
    ASSERT_EQ(buffer->points.size(), 13u) << source.nominalPh;
    for (std::size_t i = 0; i < buffer->points.size(); ++i) {
      const BufferPoint& point = buffer->points[i];
      SCOPED_TRACE(std::string(BufferSetName(source.set)) + " " +
                   std::to_string(source.nominalPh) + " at " +
                   std::to_string(point.temperatureC));
      EXPECT_EQ(point.temperatureC, 5.0 * static_cast<double>(i));
      const double expected = source.a != 0
                                  ? FromEquation(source, point.temperatureC)
                                  : source.printed.at(i);
      EXPECT_NEAR(point.ph, expected, source.within + 1e-9);
      ++compared;
    }
    // Between the points too, where the equation is known.
    if (source.a != 0) {
      for (const double t : {2.5, 22.5, 37.0, 57.5}) {
        EXPECT_NEAR(*BufferPhAt(*buffer, t), FromEquation(source, t), 0.0005)
            << source.nominalPh << " at " << t;
      }
    }
  }
  EXPECT_EQ(compared, 104u);
}

// The equations against values printed in the published tables, a second
// check of the coefficients: within 0.002. (DIN 19266 prints the phthalate
// at 25 °C as 4.008, from later cells; the 1977 equation gives 4.0059.)
TEST(BufferTables, EquationsMeetThePrintedTables) {
  const struct {
    double nominalPh, temperatureC, ph;
    const char* source;
  } cases[] = {
      {4.01, 0, 4.010, "DIN 19266"},
      {4.01, 5, 4.005, "DIN 19266"},
      {4.01, 25, 4.005, "IUPAC 2002"},
      {6.86, 0, 6.984, "DIN 19266; IUPAC 2002"},
      {6.86, 25, 6.865, "IUPAC 2002"},
      {6.86, 40, 6.838, "DIN 19266; IUPAC 2002"},
      {6.86, 60, 6.836, "DIN 19266; IUPAC 2002"},
  };
  for (const auto& c : cases) {
    const BufferTable* buffer = FindBuffer(BufferSet::Nist, c.nominalPh);
    ASSERT_NE(buffer, nullptr);
    EXPECT_NEAR(*BufferPhAt(*buffer, c.temperatureC), c.ph, 0.002)
        << c.nominalPh << " at " << c.temperatureC << " (" << c.source << ")";
  }
}

// Every table covers 0 to 60 °C by rising temperatures, reads its own name
// at 25 °C, and changes smoothly enough that linear interpolation between
// its points is within the tables' own precision.
TEST(BufferTables, EachTableCoversZeroToSixtyAndNamesItsValueAt25) {
  for (const BufferSet set : {BufferSet::Nist, BufferSet::Technical}) {
    ASSERT_FALSE(BuffersOf(set).empty());
    double lastNominal = 0;
    for (const BufferTable& buffer : BuffersOf(set)) {
      SCOPED_TRACE(std::string(BufferSetName(set)) + " " +
                   std::to_string(buffer.nominalPh));
      EXPECT_GT(buffer.nominalPh, lastNominal);
      lastNominal = buffer.nominalPh;
      EXPECT_LE(buffer.points.front().temperatureC, 0);
      EXPECT_GE(buffer.points.back().temperatureC, 60);
      for (std::size_t i = 1; i < buffer.points.size(); ++i) {
        EXPECT_GT(buffer.points[i].temperatureC,
                  buffer.points[i - 1].temperatureC);
        EXPECT_LT(std::fabs(buffer.points[i].ph - buffer.points[i - 1].ph),
                  0.25);
      }
      // The name is the value at 25 °C to two decimals; the phosphate's
      // 6.865 is called 6.86 by everyone.
      EXPECT_NEAR(*BufferPhAt(buffer, 25), buffer.nominalPh, 0.0055);
      EXPECT_EQ(FindBuffer(set, buffer.nominalPh), &buffer);
    }
  }
}

TEST(BufferTables, InterpolatesBetweenPointsAndNothingOutside) {
  const BufferTable* borax = FindBuffer(BufferSet::Nist, 9.18);
  ASSERT_NE(borax, nullptr);
  // Halfway between 20 °C (9.225) and 25 °C (9.180).
  EXPECT_NEAR(*BufferPhAt(*borax, 22.5), 9.2025, 1e-12);
  EXPECT_DOUBLE_EQ(*BufferPhAt(*borax, 0), 9.464);
  EXPECT_FALSE(BufferPhAt(*borax, -0.1));
  EXPECT_FALSE(BufferPhAt(*borax, 60.1));
  EXPECT_FALSE(BufferPhAt(*borax, std::nan("")));
}

TEST(BufferTables, FindsOnlyTheSetsOwnBuffers) {
  EXPECT_EQ(FindBuffer(BufferSet::Nist, 7.00), nullptr);
  EXPECT_EQ(FindBuffer(BufferSet::Technical, 6.86), nullptr);
  EXPECT_EQ(FindBuffer(BufferSet::Technical, 4.1), nullptr);
  EXPECT_NE(FindBuffer(BufferSet::Technical, 4.006), nullptr);
  EXPECT_EQ(BufferSetNamed("nist"), BufferSet::Nist);
  EXPECT_EQ(BufferSetNamed("technical"), BufferSet::Technical);
  EXPECT_FALSE(BufferSetNamed("NIST "));
}

}  // namespace
