/*
 * Checks the MPC text helpers against fixed tables: one entry point that packs or unpacks
 * designations depending on the form of its input, the refusal of designations that fit no column,
 * the unpacking of compact comets, the packing of numbers, the mid-exposure date and the
 * conversion of an MPC date to ISO text. Each test walks its table and streams the input beside
 * every mismatch. Short or out-of-range designations must raise TextArgumentError, the library's
 * own exception, and no other failure.
 */
#include "image/mpc_text.h"

#include <gtest/gtest.h>

using namespace velmora::image;

namespace {

// Five blanks, as wide as a packed number such as "00433", stand before every provisional
// designation the function returns.
const std::string kBlanks5 = "     ";

TEST(MpcText, DesignationFieldsPackAndUnpack) {
  struct Case {
    std::string in, out;
  };
  // One function serves both directions and picks one from the form of the input. Worked numbers
  // from the rows: 100000 packs its leading 10 as 'A', 123456 its 12 as 'C', 619999 its 61 as 'z'.
  // In "2007 TA418" the year 2007 becomes "K07" and the cycle count 418 becomes "f8". "K07T-8A"
  // has no valid cycle character, so it comes back unchanged.
  const Case cases[] = {
      // numbered
      {"433", "00433"},
      {"99999", "99999"},
      {"100000", "A0000"},
      {"123456", "C3456"},
      {"619999", "z9999"},
      {"  1", "00001"},
      // packed numbers unpacked
      {"C3456", "123456"},
      {"A0001", "100001"},
      {"z9999", "619999"},
      {"C3456 ", "123456"},
      // provisional, typed to packed
      {"2019 AB12", kBlanks5 + "K19A12B"},
      {"1995XA", kBlanks5 + "J95X00A"},
      {"1850 CD3", kBlanks5 + "I50C03D"},
      {"2007 TA418", kBlanks5 + "K07Tf8A"},
      {"2007 TA619", kBlanks5 + "K07Tz9A"},
      // packed provisional to typed
      {"J95X00A", kBlanks5 + "1995 XA"},
      {"K07Tf8A", kBlanks5 + "2007 TA418"},
      {"K19A12B", kBlanks5 + "2019 AB12"},
      {"I50C03D", kBlanks5 + "1850 CD3"},
      {"K07T-8A", "K07T-8A"},
      // names and comets pass through without leading blanks
      {" Ceres", "Ceres"},
      {"C/2019 Y4", "C/2019 Y4"},
      {"  Hale Bopp", "Hale Bopp"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatMpcDesignationFields(c.in), c.out) << c.in;
}

// Typed designations come back behind the five blanks after a pack and an unpack. Numbers come
// back exactly; 359999 packs with 'Z', the last upper-case letter before 'a'.
TEST(MpcText, DesignationFieldsRoundTrip) {
  for (std::string typed : {"2019 AB12", "1995 XA", "2007 TA418", "1850 CD3"}) {
    std::string packed = FormatMpcDesignationFields(typed);
    EXPECT_EQ(FormatMpcDesignationFields(packed), kBlanks5 + typed);
  }
  for (std::string number : {"100001", "123456", "619999", "359999"}) {
    EXPECT_EQ(FormatMpcDesignationFields(FormatMpcDesignationFields(number)), number);
  }
}

// Each of these texts is shorter than five characters, whereas " Ceres" with six passes through.
TEST(MpcText, ShortDesignationThrowsOurError) {
  for (std::string text : {"Eros", "AB", " x ", "K19", "C/1 "}) {
    EXPECT_THROW(FormatMpcDesignationFields(text), TextArgumentError) << text;
  }
}

// Numbers and provisional designations the packed scheme has no form for
// would not fit the report's designation columns: refused with the reason,
// however many digits they have, never turned into another designation.
TEST(MpcText, DesignationsBeyondTheColumnsAreRefused) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // The 20- and 41-digit numbers must draw the same "up to 619999" reason, so reading the digits
  // may never wrap around into a number that fits. The upper limit on the cycle count, 619, is the
  // largest that packs, as "z9".
  for (const Case& c :
       {Case{"620000", "numbers go up to 619999"}, Case{"99999999", "numbers go up to 619999"},
        Case{"12345678901234567890", "numbers go up to 619999"},
        Case{"99999999999999999999999999999999999999999", "numbers go up to 619999"},
        Case{"1799AB", "years go from 1800 to 2999"}, Case{"3000 AB", "years go from 1800 to 2999"},
        Case{"2007 TA620", "cycle counts go up to 619"},
        Case{"2007 TA99999999999999", "cycle counts go up to 619"}}) {
    try {
      const std::string result = FormatMpcDesignationFields(c.text);
      // ADD_FAILURE records the failure without stopping, so a text that packs anyway is shown
      // with its result and the remaining cases still run.
      ADD_FAILURE() << c.text << " gave " << result;
    } catch (const TextArgumentError& error) {
      const std::string message = error.what();
      // The message must quote the input inside double quotes, as well as give the common phrase
      // and the case's reason.
      EXPECT_NE(message.find(std::string("\"") + c.text + "\""), std::string::npos) << message;
      EXPECT_NE(message.find("does not fit the designation columns of the MPC report"),
                std::string::npos)
          << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
  }
}

TEST(MpcText, UnpackCompactComet) {
  struct Case {
    std::string in, out;
  };
  // Only the seven-character form (letter, four-digit year, half-month letter, one digit) is
  // rewritten. Six or eight characters, a digit where the letter goes, or an already packed
  // provisional all pass unchanged.
  for (const Case& c :
       {Case{"C2019Y4", "C/2019 Y4"}, Case{"P2010A2", "P/2010 A2"}, Case{"K19A12B", "K19A12B"},
        Case{"2019AB1", "2019AB1"}, Case{"C2019Y", "C2019Y"}, Case{"C2019Y45", "C2019Y45"},
        Case{"C20191Y", "C20191Y"}, Case{"", ""}}) {
    EXPECT_EQ(UnpackProvisionalDesignation(c.in), c.out) << c.in;
  }
}

TEST(MpcText, PackNumber) {
  struct Case {
    std::string in, out;
  };
  // Only six-digit numbers from 100000 to 619999 without a leading zero are packed. Five digits
  // stay unpadded here, unlike the "00433" of the designation fields.
  for (const Case& c : {Case{"123456", "C3456"}, Case{"612345", "z2345"}, Case{"100000", "A0000"},
                        Case{"012345", "012345"}, Case{"12345", "12345"}, Case{"620000", "620000"},
                        Case{"99999a", "99999a"}, Case{"", ""}}) {
    EXPECT_EQ(PackMinorPlanetNumber(c.in), c.out) << c.in;
  }
}

TEST(MpcText, MidExposureDateCarriesAcrossDayMonthYearAndLeapDays) {
  struct Case {
    std::string date, time, exposure, mpc;
  };
  // The date is the start plus half the exposure, written as a day fraction with eight decimals.
  // For the first row, 21:07:33.50 plus 60 s is 76113.5 s, and 76113.5 / 86400 gives 0.88094329.
  // Past midnight the day, month and year carry. Out-of-range days and months are clamped into
  // their range, and an hour of 25 becomes 23 (23/24 = 0.95833).
  const Case cases[] = {
      {"2023-05-12", "21:07:33.50", "120", "2023 05 12.88094329"},
      // midnight, month end, year end
      {"2023-05-12", "23:59:30.00", "120", "2023 05 13.00034722"},
      {"2023-12-31", "23:59:30.00", "120", "2024 01 01.00034722"},
      {"2023-04-30", "23:58:00.00", "600", "2023 05 01.00208334"},
      {"2023-01-31", "23:59:30.00", "120", "2023 02 01.00034722"},
      // leap days (every fourth year, no century rule)
      {"2024-02-29", "23:59:00.00", "300", "2024 03 01.00104167"},
      {"2024-02-28", "23:59:00.00", "300", "2024 02 29.00104167"},
      {"2023-02-28", "23:59:00.00", "300", "2023 03 01.00104167"},
      {"2100-02-28", "23:59:00.00", "300", "2100 02 29.00104167"},
      // days past their month are brought into it
      {"2023-02-30", "01:00:00.00", "0", "2023 02 28.04166667"},
      {"2024-02-31", "01:00:00.00", "0", "2024 02 29.04166667"},
      {"2023-06-31", "01:00:00.00", "0", "2023 06 30.04166667"},
      {"2023-00-05", "00:00:00.00", "0", "2023 01 05.00000000"},
      {"2023-13-05", "00:00:00.00", "0", "2023 12 05.00000000"},
      // impossible hours are limited
      {"2023-05-12", "25:00:00.00", "0", "2023 05 12.95833334"},
      // a third decimal is ignored
      {"2023-05-12", "21:07:33.509", "120", "2023 05 12.88094329"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatMpcMidExposureDate(c.date, c.time, c.exposure), c.mpc)
        << c.date << " " << c.time << " " << c.exposure;
  }
}

TEST(MpcText, MidExposureKeepsFractionalSecondsBeyondFiftyNine) {
  // 59.80 s is 59.80 s, not 59 s: (10 h + 59.8002 s) / 24 h = 0.41735880.
  EXPECT_EQ(FormatMpcMidExposureDate("2023-05-12", "10:00:59.80", "0"), "2023 05 12.41735880");
  // A whole 59 s: 36059 / 86400 = 0.41734954, below the 59.80 s of the line before.
  EXPECT_EQ(FormatMpcMidExposureDate("2023-05-12", "10:00:59.00", "0"), "2023 05 12.41734954");
  // Only an impossible 60 s or more is limited, to the largest time text.
  EXPECT_EQ(FormatMpcMidExposureDate("2023-05-12", "10:00:75.00", "0"),
            FormatMpcMidExposureDate("2023-05-12", "10:00:59.99", "0"));
}

// The time needs its two decimals and the date its full year-month-day; anything shorter throws.
TEST(MpcText, MidExposureShortTextsThrowOurError) {
  EXPECT_THROW(FormatMpcMidExposureDate("2023-05-12", "21:07:33", "1"), TextArgumentError);
  EXPECT_THROW(FormatMpcMidExposureDate("2023-05", "21:07:33.50", "1"), TextArgumentError);
  EXPECT_THROW(FormatMpcMidExposureDate("", "", ""), TextArgumentError);
}

TEST(MpcText, MpcDateToIsoTruncatesSeconds) {
  struct Case {
    std::string in, out;
  };
  // The fraction is cut, not rounded. 0.34567 of a day is 29865.9 s, which gives 08:17:45.
  // 0.99999999 stays at 23:59:59 and never reaches 24:00:00.
  for (const Case& c :
       {Case{"2023 05 12.34567", "2023-05-12T08:17:45"}, Case{"2023 05 12", "2023-05-12T00:00:00"},
        Case{"2023 05 12.", "2023-05-12T00:00:00"},
        Case{"2023 05 12.99999999", "2023-05-12T23:59:59"},
        Case{"2023 05 12.5", "2023-05-12T12:00:00"}}) {
    EXPECT_EQ(MpcDateToIso(c.in), c.out) << c.in;
  }
}

}  // namespace
