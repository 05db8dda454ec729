// The buffer tables against values printed in the published tables, and
// the shape every table must have to be interpolated.

#include "chemistry/buffer_tables.h"

#include <gtest/gtest.h>

#include <cmath>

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
      EXPECT_NEAR(*BufferPhAt(buffer, 25), buffer.nominalPh, 0.005 + 1e-9);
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
