/*
 * Tests the coordinate text functions: degrees formatted as sexagesimal declination and right
 * ascension, with rounding carried up into the next field; those texts parsed back; fixed-column
 * and compact forms; digit masks; and date and time validation. The validation tests also check
 * the exact messages shown. Each validation case opens its own ScopedScriptedMessages, so it sees
 * only the messages of its own call.
 */
#include "image/coord_text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/scripted_message_service.h"

using namespace velmora::image;
using velmora::platform::ScopedScriptedMessages;

namespace {

// Seconds round to hundredths of an arcsecond. 9.9995 degrees is 59.97 minutes, so 59 minutes and
// 58.2 seconds. 0.006 arcseconds short of 10 degrees rounds to 59.99, while 0.004 short rounds to
// 60.00 and carries up to +10:00:00.00. -0.0001 degrees is 0.36 arcseconds and still prints a
// minus sign with a zero degrees field.
TEST(CoordText, FormatDecCarriesRoundingIntoTheNextField) {
  struct Case {
    double degrees;
    const char* text;
  };
  for (const Case& c :
       {Case{-0.5, "-00:30:00.00"}, Case{-10.5, "-10:30:00.00"}, Case{0, "+00:00:00.00"},
        Case{12.3456789, "+12:20:44.44"}, Case{9.9995, "+09:59:58.20"},
        Case{-0.0001, "-00:00:00.36"}, Case{90, "+90:00:00.00"}, Case{-90, "-90:00:00.00"},
        Case{29.999999, "+30:00:00.00"}, Case{-12.0166666666, "-12:01:00.00"},
        Case{10.0 - 0.004 / 3600, "+10:00:00.00"}, Case{10.0 - 0.006 / 3600, "+09:59:59.99"}}) {
    EXPECT_EQ(FormatDecSexagesimal(c.degrees), c.text) << c.degrees;
  }
}

// Degrees are divided by 15 to get hours: 187.5 / 15 = 12.5 h, which is 12:30. Seconds of time
// have three decimals. 360 stays 24:00:00.000, while -15 wraps to 23:00.
TEST(CoordText, FormatRaCarriesRoundingAndWrapsNegativeAngles) {
  struct Case {
    double degrees;
    const char* text;
  };
  for (const Case& c : {Case{187.5, "12:30:00.000"}, Case{360, "24:00:00.000"},
                        Case{359.99999, "23:59:59.998"}, Case{14.99995, "00:59:59.988"},
                        Case{0, "00:00:00.000"}, Case{15.0 - 0.0004 * 15 / 3600, "01:00:00.000"},
                        Case{-15, "23:00:00.000"}, Case{0.0000001, "00:00:00.000"}}) {
    EXPECT_EQ(FormatRaSexagesimal(c.degrees), c.text) << c.degrees;
  }
}

// 200000 steps of 0.0017999 degrees cover about 0 to 360. Declinations above 90 are folded to 90 -
// deg/10. Neither the minutes field nor the seconds field may ever reach 60. The declination
// fields sit one character later than the right ascension fields because of the sign.
TEST(CoordText, NoFieldEverPrintsSixty) {
  for (int i = 0; i < 200000; ++i) {
    double deg = i * 0.0017999;
    std::string ra = FormatRaSexagesimal(deg);
    std::string dec = FormatDecSexagesimal(deg > 90 ? 90 - deg / 10 : deg);
    ASSERT_NE(ra.substr(3, 2), "60") << ra;
    ASSERT_LT(std::stod(ra.substr(6)), 60.0) << ra;
    ASSERT_NE(dec.substr(4, 2), "60") << dec;
    ASSERT_LT(std::stod(dec.substr(7)), 60.0) << dec;
  }
}

// Text with only hours and minutes, empty text and blank text all throw. A stray extra dot field
// after the seconds leaves 56.7 seconds.
TEST(CoordText, ParseRaAcceptsAnySeparatorAndFailsWithoutSeconds) {
  for (const char* text : {"12:30:00.000", " 12 30 00", "12h30m0.0s", "12:30:00"}) {
    EXPECT_NEAR(ParseRaText(text), 187.5, 1e-4) << text;
  }
  EXPECT_THROW(ParseRaText("12:30"), TextArgumentError);
  EXPECT_THROW(ParseRaText(""), TextArgumentError);
  EXPECT_THROW(ParseRaText("   "), TextArgumentError);
  EXPECT_NEAR(ParseRaText("01:02:56.7.8"), (1 + 2 / 60.0 + 56.7 / 3600) * 15, 1e-4);
}

// Unlike ParseRaText, empty text gives 0 here instead of throwing.
TEST(CoordText, ParseDecTakesSignFromTextAndColonsOnly) {
  struct Case {
    const char* text;
    double degrees;
  };
  for (const Case& c : {Case{"+12:30:00.00", 12.5}, Case{"-00:30:00.00", -0.5},
                        Case{"- 12:30:00", -12.5}, Case{"12:30", 12 + 12 / 3600.0},
                        Case{"-89:59:59.99", -(89 + 59 / 60.0 + 59.99 / 3600)}, Case{"", 0}}) {
    // Summed in single precision, as the program always has.
    EXPECT_NEAR(ParseDecText(c.text), c.degrees, 1e-5) << c.text;
  }
}

// Formatting and then parsing must come back within 2e-5 degrees. Right ascension is compared
// modulo 360, so a result of 360 matches 0.
TEST(CoordText, RoundTripsThroughTheTexts) {
  for (double ra : {0.0, 0.001, 45.123456, 187.5, 359.9995}) {
    double back = ParseRaText(FormatRaSexagesimal(ra));
    EXPECT_NEAR(std::fmod(back, 360.0), std::fmod(ra, 360.0), 2e-5) << ra;
  }
  for (double dec : {-90.0, -45.5, -0.25, 0.0, 0.0001, 33.3333, 89.99999, 90.0}) {
    EXPECT_NEAR(ParseDecText(FormatDecSexagesimal(dec)), dec, 2e-5) << dec;
  }
}

// Spaces and colons give the same value, and a lone degrees field reads as whole degrees.
TEST(CoordText, ParseDecFixedColumns) {
  EXPECT_DOUBLE_EQ(ParseDecFixedColumns("+12 34 56.78"), ParseDecFixedColumns("+12:34:56.78"));
  EXPECT_NEAR(ParseDecFixedColumns("+12 34 56.78"), 12 + 34 / 60.0 + 56.78 / 3600, 1e-5);
  EXPECT_NEAR(ParseDecFixedColumns("-05 30 00.0"), -5.5, 1e-6);
  EXPECT_NEAR(ParseDecFixedColumns("12"), 12, 1e-9);
  EXPECT_NEAR(ParseDecFixedColumnsEphemeris("-05 30 00.0"), -5.5, 1e-9);
}

// The compact forms drop the separators but keep the sign. A mask needs the same length and the
// same literal separators, so a comma for the dot fails, and so does one digit too few.
TEST(CoordText, CompactFormsAndMasks) {
  EXPECT_EQ(CompactDecText("+12:34:56.78"), "+12345678");
  EXPECT_EQ(CompactDecText("-05:30:15.5"), "-0530155");
  EXPECT_EQ(CompactRaText("12:30:00.000"), "123000000");
  EXPECT_EQ(CompactDateText("2023-05-12"), "20230512");
  EXPECT_EQ(KeepDigitsAndDots(" 120.5 s"), "120.5");
  EXPECT_TRUE(MatchDigitMask("##:##:##.##", "21:07:33.50"));
  EXPECT_FALSE(MatchDigitMask("##:##:##.##", "21:07:33,50"));
  EXPECT_FALSE(MatchDigitMask("##:##:##.##", "21:07:33.5"));
}

// Each invalid date must show exactly one message, with its spacing as stored; a valid date shows
// none. 2024-02-29 is accepted and 2023-02-29 is refused.
TEST(CoordText, ValidateDateShowsThePartsMessages) {
  struct Case {
    const char* date;
    const char* message;
  };
  for (const Case& c :
       {Case{"1899-12-31", "invalid Date "}, Case{"2023-13-01", "invalid Date"},
        Case{"2023-00-01", "invalid Date"}, Case{"2023-04-31", "invalid date"},
        Case{"2023-02-29", "invalid date"}, Case{"2024-02-30", "invalid date"},
        Case{"2023-01-00", "invalid date"}, Case{"2023-5-12", "Date format error  (aaaa-mm-gg)  "},
        Case{"2024-02-29", ""}, Case{"2100-02-29", ""}, Case{"2023-12-31", ""}}) {
    ScopedScriptedMessages messages;
    bool valid = ValidateDateText(c.date);
    EXPECT_EQ(valid, std::string(c.message).empty()) << c.date;
    if (!valid) {
      EXPECT_EQ(messages->texts(), std::vector<std::string>{c.message}) << c.date;
    }
    if (valid) {
      EXPECT_TRUE(messages->texts().empty());
    }
  }
}

// 59.99 seconds passes and 60.00 fails. A one-digit hour is a format error, not an hours error.
TEST(CoordText, ValidateTimeAcceptsSecondsUpTo5999) {
  struct Case {
    const char* time;
    const char* message;
  };
  for (const Case& c :
       {Case{"24:00:00.00", "hours error ??"}, Case{"23:60:00.00", "minuts error ??"},
        Case{"23:59:60.00", "seconds error ??"}, Case{"23:59:59.50", ""}, Case{"23:59:59.99", ""},
        Case{"00:00:00.00", ""}, Case{"-1:00:00.00", "hours error ??"},
        Case{"1:00:00.00", "Time format error (1) (hh:mm:ss.ss)  "}}) {
    ScopedScriptedMessages messages;
    bool valid = ValidateTimeText(c.time);
    EXPECT_EQ(valid, std::string(c.message).empty()) << c.time;
    if (!valid) {
      EXPECT_EQ(messages->texts(), std::vector<std::string>{c.message}) << c.time;
    }
  }
}

}  // namespace
