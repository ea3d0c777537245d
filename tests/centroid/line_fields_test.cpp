// The numbers a turn reads from a line are those its text holds, whether
// they were read from the text or kept from the record the last turn wrote.
#include "centroid/line_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "centroid/columns.h"
#include "centroid/fit_models.h"
#include "centroid/run_state.h"

namespace velmora::spotwell {
namespace {

// The fields of a record as its columns read back, and as the writer kept
// them: the same, to the bit, for values of every size (asterisks too).
TEST(LineFields, AWrittenRecordKeepsTheNumbersItsColumnsHold) {
  std::mt19937 random(42);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  auto value = [&](float scale) {
    const float v = unit(random);
    return v * std::pow(10.0f, scale * std::fabs(unit(random)));
  };
  for (int k = 0; k < 20000; ++k) {
    LineEntry line;
    line.linetext = common::FitTo("400000000011  01 03 03.000  +04 05 06.00  14.50    1", 147);
    WriteResultRecord(line, value(5), value(5), value(8), value(3), value(3), value(3), value(6),
                      value(6), value(2), value(5), value(2), value(2));
    const LineFields kept = line.fields;
    const LineFields read = ReadLineFields(line.linetext);
    ASSERT_EQ(kept.readable, read.readable) << line.linetext;
    ASSERT_EQ(kept.measured_no_more, read.measured_no_more);
    ASSERT_EQ(kept.star, read.star);
    ASSERT_EQ(kept.unmeasured, read.unmeasured);
    for (auto field : {&LineFields::sigma_x, &LineFields::sigma_y})
      ASSERT_EQ(std::signbit(kept.*field), std::signbit(read.*field));
    ASSERT_EQ(kept.sigma_x, read.sigma_x) << line.linetext;
    ASSERT_EQ(kept.sigma_y, read.sigma_y) << line.linetext;
    if (!read.readable) continue;
    for (auto field : {&LineFields::x, &LineFields::y, &LineFields::length, &LineFields::width,
                       &LineFields::angle, &LineFields::peak, &LineFields::sky, &LineFields::r}) {
      ASSERT_EQ(kept.*field, read.*field) << line.linetext;
      ASSERT_EQ(std::signbit(kept.*field), std::signbit(read.*field)) << line.linetext;
    }
    // Kept fields are the ones a turn reads while the text stays as written.
    ASSERT_EQ(&FieldsOf(line), &line.fields);
    ASSERT_EQ(FieldsOf(line).x, kept.x);
  }
}

// A text changed by anything but the turn that wrote it is read anew.
TEST(LineFields, ATextChangedSinceItsFieldsWereKeptIsReadAgain) {
  LineEntry line;
  line.linetext = common::FitTo("400000000011  01 03 03.000  +04 05 06.00  14.50    1", 147);
  WriteResultRecord(line, 20.25f, 30.5f, 1000.0f, 0, 2.4f, 0, 1500.0f, 900.0f, 5.0f, 10.0f, 0.02f,
                    0.03f);
  EXPECT_EQ(FieldsOf(line).x, 20.25f);
  OverwriteColumns(line.linetext, 53, 61, "    21.75");
  EXPECT_EQ(FieldsOf(line).x, 21.75f);
  OverwriteColumns(line.linetext, 119, 123, "  ***");
  EXPECT_FALSE(FieldsOf(line).readable);
  RejectLine(line, "  reject - SNR too low");
  EXPECT_TRUE(FieldsOf(line).measured_no_more);
  // The moved mark: the position can no longer be read.
  LineEntry moved;
  moved.linetext = line.linetext;
  OverwriteColumns(moved.linetext, 13, 52, "");
  OverwriteColumns(moved.linetext, 119, 123, "  5.0");
  EXPECT_TRUE(FieldsOf(moved).readable);
  moved.linetext[53] = '(';
  EXPECT_FALSE(FieldsOf(moved).readable);
}

}  // namespace
}  // namespace velmora::spotwell
