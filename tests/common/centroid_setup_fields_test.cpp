#include "common/centroid_setup_fields.h"

#include <gtest/gtest.h>

namespace velmora::common {
namespace {

TEST(CentroidSetupFields, RecordsAreReadFromTheirOwnColumns) {
  struct Case {
    std::size_t record;
    const char* line;
    std::optional<double> value;
  } cases[] = {
      {0, ".FALSE.   verbose mode", 0.0},
      {0, ".TRUE.    verbose mode", 1.0},
      {0, "t", 1.0},
      {0, "          comment", 0.0},  // blank reads as false
      {0, ".maybe", std::nullopt},
      {3, "1.6200    gain", 1.62},  // five columns: "1.620"
      {3, " 2.5      gain", 2.5},   // blanks in the field are ignored
      {3, "1 5       gain", 15.0},
      {3, "          gain", 0.0},
      {3, "abc       gain", std::nullopt},
      {7, "20        minimum", 20.0},
      {7, "1000      minimum", 100.0},  // three columns
      {7, "12.5      minimum", std::nullopt},
      {9, "-5        step", -5.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadCentroidSetupValue(c.record, c.line), c.value) << c.record << " " << c.line;
  }
}

TEST(CentroidSetupFields, RangesIncludeTheirEndsAndAreNamedInWords) {
  EXPECT_TRUE(InCentroidSetupRange(3, 0.01));
  EXPECT_TRUE(InCentroidSetupRange(3, 100));
  EXPECT_FALSE(InCentroidSetupRange(3, 0.0099));
  EXPECT_FALSE(InCentroidSetupRange(3, -1));
  EXPECT_FALSE(InCentroidSetupRange(8, 999));
  EXPECT_TRUE(InCentroidSetupRange(9, 0));
  EXPECT_EQ(CentroidSetupRangeText(3), "from 0.01 to 100");
  EXPECT_EQ(CentroidSetupRangeText(4), "from -65536 to 65536");
  EXPECT_EQ(CentroidSetupRangeText(8), "from 10 to 300");
  // Every record's defaults of both programs lie in range.
  const double spotwell[] = {0, 1.5, 2.5, 2.56, 0, 3, 10, 20, 40, 1};
  const double velmora[] = {0, 1.5, 3.5, 1.62, 0, 3, 10, 20, 60, 1};
  for (std::size_t r = 0; r < kCentroidSetupRecords; ++r) {
    EXPECT_TRUE(InCentroidSetupRange(r, spotwell[r])) << r;
    EXPECT_TRUE(InCentroidSetupRange(r, velmora[r])) << r;
  }
}

}  // namespace
}  // namespace velmora::common
