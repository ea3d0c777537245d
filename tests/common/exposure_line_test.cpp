// The EXPOSURE line as the reduction reads it: which lines are one, and the
// date, start time and exposure by their columns, in the catalogue list's
// form and in the older one with the exposure in columns 37-42.
#include "common/exposure_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using velmora::common::ExposureLineValues;
using velmora::common::IsExposureLine;
using velmora::common::ReadExposureLine;

namespace {

TEST(ExposureLine, TheWordInAnyCaseThenBlanksToColumnTwelve) {
  struct Case {
    const char* line;
    bool exposure;
  };
  for (const Case& c : std::vector<Case>{{"Exposure      2026-03-14", true},
                                         {"EXPOSURE    x", true},
                                         {"exposure", true},
                                         {"Exposures     2026", false},
                                         {"Exposure  2024-03-01", false},
                                         {" Exposure     2026", false},
                                         {"Center        10 12", false}}) {
    EXPECT_EQ(IsExposureLine(c.line), c.exposure) << c.line;
  }
}

TEST(ExposureLine, FieldsByTheirColumns) {
  struct Case {
    const char* line;
    bool read;
    ExposureLineValues values;
  };
  const std::vector<Case> cases = {
      {"Exposure      2026-03-14 21:30:07.37  060.4",
       true,
       {2026, 3, 14, 21, 30, 7.37, 60.4, 2, 1}},
      {"EXPOSURE      2024 03 05 01 02  3.0   60.0", true, {2024, 3, 5, 1, 2, 3.0, 60.0, 1, 1}},
      {"Exposure      2024-03-01 21:30:00", true, {2024, 3, 1, 21, 30, 0, 0, 0, 0}},
      {"Exposure      2024-03-01 21:30:00  60", true, {2024, 3, 1, 21, 30, 0, 60, 0, 0}},
      {"Exposure      2024-03-01 24:30:00  060.0", false, {}},
      {"Exposure      2024-00-01 21:30:00  060.0", false, {}},
      {"Exposure      2024-03-01 21:30:0x  060.0", false, {}},
      {"Exposure      2024-03-01 21:30:00  ***.*", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto v = ReadExposureLine(c.line);
    ASSERT_EQ(v.has_value(), c.read);
    if (!v) continue;
    EXPECT_EQ(v->year, c.values.year);
    EXPECT_EQ(v->month, c.values.month);
    EXPECT_EQ(v->day, c.values.day);
    EXPECT_EQ(v->hour, c.values.hour);
    EXPECT_EQ(v->minute, c.values.minute);
    EXPECT_DOUBLE_EQ(v->seconds, c.values.seconds);
    EXPECT_DOUBLE_EQ(v->exposure, c.values.exposure);
    EXPECT_EQ(v->secondsDecimals, c.values.secondsDecimals);
    EXPECT_EQ(v->exposureDecimals, c.values.exposureDecimals);
  }
}

}  // namespace
