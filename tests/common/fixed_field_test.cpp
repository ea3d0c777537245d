#include "common/fixed_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

using namespace velmora::common;

namespace {

struct RealCase {
  const char* field;
  std::optional<double> value;
};

TEST(FixedField, ReadsRealsTheFortranWay) {
  const RealCase cases[] = {
      {"   123.45", 123.45},
      {"  -12.5  ", -12.5},
      {"         ", 0.0},
      {"", 0.0},
      {"      17", 17.0},  // no implied decimals
      {"  +  3.5", 3.5},   // blanks after the sign are ignored
      {"   .25", 0.25},
      {"  -.25", -0.25},
      {"   12.", 12.0},
      {"   -", 0.0},
      {"*********", std::nullopt},  // overflowed field
      {"  12.3.4", std::nullopt},
      {"  1.5E3", std::nullopt},
      {"  12-3", std::nullopt},
      {"   abc", std::nullopt},
      {"    .", std::nullopt},
      {"  --1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    auto got = ParseReal(c.field);
    ASSERT_EQ(got.has_value(), c.value.has_value());
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.value);
    }
  }
}

TEST(FixedField, ReadsIntegersWithSignFlagAndRejectsPoints) {
  EXPECT_EQ(ParseInt("+  12"), 12);  // pair flag in front of the running number
  EXPECT_EQ(ParseInt("   12"), 12);
  EXPECT_EQ(ParseInt(" -007"), -7);
  EXPECT_EQ(ParseInt("     "), 0);
  EXPECT_EQ(ParseInt("  1.0"), std::nullopt);
  EXPECT_EQ(ParseInt("   **"), std::nullopt);
  EXPECT_EQ(ParseInt("99999999999"), std::nullopt);  // beyond 32 bits
}

TEST(FixedField, ReadsColumnsOfShortLinesAsBlanks) {
  std::string line = "NAME        xx";
  EXPECT_EQ(Columns(line, 11, 16), "  xx  ");
  EXPECT_TRUE(IsBlank(line, 15, 40));
  EXPECT_FALSE(IsBlank(line, 13, 14));
  EXPECT_EQ(ReadReal(line, 53, 61), 0.0);
  EXPECT_EQ(ReadInt("2013 07", 1, 4), 2013);
}

struct FormatCase {
  double value;
  int width, decimals;
  bool plus;
  const char* text;
};

TEST(FixedField, WritesRealsRightJustifiedRoundedOrAsterisks) {
  const FormatCase cases[] = {
      {123.456, 9, 2, false, "   123.46"},
      {-0.5, 6, 2, false, " -0.50"},
      {0.5, 4, 2, false, "0.50"},
      {-0.5, 4, 2, false, "-.50"},  // no room for the leading zero
      {0.5, 3, 2, false, ".50"},
      {1234.5, 6, 2, false, "******"},
      {99.9996, 6, 3, false, "******"},  // rounding carries past the width
      {99.9994, 6, 3, false, "99.999"},
      {3.0, 5, 0, false, "   3."},
      {1.25, 7, 2, true, "  +1.25"},
      {-1.25, 7, 2, true, "  -1.25"},
      {0.0, 7, 2, true, "  +0.00"},
      {std::nan(""), 8, 2, false, "********"},
      {std::numeric_limits<double>::infinity(), 5, 1, false, "*****"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatReal(c.value, c.width, c.decimals, c.plus), c.text);
  }
}

// The digits are those of C's "%#.*f" for every value: single-precision
// values (the measurements), halfway values of every kind (ties go to the
// even digit), signs and zeros, any number of decimals.
TEST(FixedField, RealsAreWrittenAsPrintfWritesThem) {
  std::mt19937_64 random(20261214);
  auto printf_form = [](double value, int width, int decimals, bool plus) {
    char text[512];
    std::snprintf(text, sizeof text, plus ? "%+#.*f" : "%#.*f", decimals, value);
    std::string s = text;
    if (static_cast<int>(s.size()) > width) {
      const std::size_t zero = (s[0] == '-' || s[0] == '+') ? 1 : 0;
      if (s.size() > zero + 1 && s[zero] == '0' && s[zero + 1] == '.') s.erase(zero, 1);
    }
    if (static_cast<int>(s.size()) > width)
      return std::string(static_cast<std::size_t>(width), '*');
    return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
  };
  for (int k = 0; k < 300000; ++k) {
    const int decimals = static_cast<int>(random() % 9);
    double value;
    if (k % 3 == 0) {  // any single-precision value
      const auto bits = static_cast<std::uint32_t>(random());
      float f;
      std::memcpy(&f, &bits, sizeof f);
      if (!std::isfinite(f)) continue;
      value = f;
    } else if (k % 3 == 1) {  // binary fractions: exact halfway values
      value =
          std::ldexp(static_cast<double>(static_cast<std::int64_t>(random() % 2000001) - 1000000),
                     -static_cast<int>(random() % 20));
    } else {  // just beside a decimal boundary
      value = static_cast<double>(static_cast<std::int64_t>(random() % 20000001) - 10000000) /
              std::pow(10.0, decimals + 1);
    }
    const int width = 1 + static_cast<int>(random() % 14);
    const bool plus = random() % 4 == 0;
    ASSERT_EQ(FormatReal(value, width, decimals, plus), printf_form(value, width, decimals, plus))
        << std::hexfloat << value << " width " << width << " decimals " << decimals;
  }
  for (double value : {0.0, -0.0, 0.125, -2.5, 1e300, -1e-300})
    for (int decimals : {0, 2, 8})
      EXPECT_EQ(FormatReal(value, 40, decimals, true), printf_form(value, 40, decimals, true));
}

TEST(FixedField, WritesIntegers) {
  EXPECT_EQ(FormatInt(5, 2, 2), "05");
  EXPECT_EQ(FormatInt(12, 4), "  12");
  EXPECT_EQ(FormatInt(100, 2), "**");
  EXPECT_EQ(FormatInt(-3, 3), " -3");
  EXPECT_EQ(FormatInt(-30, 2), "**");
  EXPECT_EQ(FormatInt(0, 4, 1), "   0");
}

TEST(FixedField, WrittenFieldsReadBackAndLinesGrow) {
  std::string line = "star";
  PutReal(line, 53, 61, 1024.567, 2);
  PutInt(line, 49, 52, 17);
  ASSERT_EQ(line.size(), 61u);
  EXPECT_EQ(ReadReal(line, 53, 61), 1024.57);
  EXPECT_EQ(ReadInt(line, 48, 52), 17);
  PutColumns(line, 1, "STAR");
  EXPECT_EQ(line.substr(0, 4), "STAR");
  EXPECT_EQ(FitTo("abc", 5), "abc  ");
  EXPECT_EQ(FitTo("abcdef", 3), "abc");
  EXPECT_EQ(TrimRight("ab  c   "), "ab  c");
  EXPECT_EQ(TrimRight("    "), "");
}

}  // namespace
