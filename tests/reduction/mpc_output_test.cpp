/*
 * Checks the fixed-column MPC record built from MpcValues and the date normalisation that carries
 * a mid-exposure day past the end of its month or year. Golden gives one full set of values; the
 * tests alter its fields to reach the blank-magnitude, overflowing-field, missing-date and
 * blank-name cases.
 */
#include <gtest/gtest.h>

#include "reduction/gridfix.h"

using namespace velmora::reduction;

namespace {

MpcValues Golden() {
  MpcValues v;
  v.name = "K24A01B     ";
  v.date = {2024, 3, 5.123456};
  v.position = {"12 34 56.789", "-01 02 03.45"};
  v.magnitude = 9.84;
  v.total[0] = 0.123f, v.total[1] = 0.456f;
  v.ast[0] = 0.01f, v.ast[1] = 0.02f;
  v.obj[0] = 0.1f, v.obj[1] = 0.2f;
  v.snrTerm = 0.05f;
  return v;
}

TEST(MpcRecord, GoldenRecords) {
  MpcValues v = Golden();
  EXPECT_EQ(MpcRecord(v),
            "K24A01B       C2024 03 05.12345612 34 56.789-01 02 03.45          9.8 R      568"
            " 0.123 0.456 Ast: 0.010 0.020 Obj: 0.100 0.200 SNR: 0.050 B: 0.020");
  // No magnitude leaves its columns blank, and a total of 100 too wide for its six columns prints
  // as asterisks.
  v.magnitude.reset();   // flux 0 (or negative): no magnitude
  v.total[0] = 100.0f;   // too wide for its field
  v.date = {0, 0, 0.0};  // no EXPOSURE line
  v.position = {"00 00 00.000", "+00 00 00.00"};
  EXPECT_EQ(MpcRecord(v),
            "K24A01B       C   0 00 00.00000000 00 00.000+00 00 00.00              R      568"
            "****** 0.456 Ast: 0.010 0.020 Obj: 0.100 0.200 SNR: 0.050 B: 0.020");
  // A blank name blanks the whole 146-character record.
  v.name = "            ";
  EXPECT_EQ(MpcRecord(v), std::string(146, ' '));
}

struct DateCase {
  int year, month;
  double day;
  int toYear, toMonth;
  double toDay;
};

TEST(MpcRecord, MidExposureRollsIntoTheNextDayMonthAndYear) {
  // 31.9999999 rounds up to the start of the next month, and 2100 is no leap year because it is a
  // century not divisible by 400.
  const DateCase cases[] = {
      {2024, 3, 5.5, 2024, 3, 5.5},
      {2024, 1, 31.9999999, 2024, 2, 1.0},  // rounds to the next day's start
      {2024, 1, 32.25, 2024, 2, 1.25},
      {2024, 2, 29.5, 2024, 2, 29.5},  // leap year
      {2023, 2, 29.5, 2023, 3, 1.5},
      {2100, 2, 29.5, 2100, 3, 1.5},  // no leap year
      {2024, 12, 32.000231, 2025, 1, 1.000231},
      {0, 0, 0.0, 0, 0, 0.0},  // no EXPOSURE line: left alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day));
    const ObservationDate d = NormalizeDate(c.year, c.month, c.day);
    EXPECT_EQ(d.year, c.toYear);
    EXPECT_EQ(d.month, c.toMonth);
    EXPECT_NEAR(d.day, c.toDay, 1e-9);
  }
}

}  // namespace
