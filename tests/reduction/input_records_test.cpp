#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "reduction/bench/synthetic_plate.h"
#include "reduction/gridfix.h"

using namespace velmora::reduction;
namespace syn = velmora::reduction::synthetic;

namespace {

struct NameCase {
  const char* arg;
  const char* mpc;
  const char* ast;
};

TEST(GridfixNames, NextGenerationAndMpcFile) {
  const NameCase cases[] = {
      {"img.ast", "img.mpc", "img.ast1"},
      {"img.ast1", "img.mpc", "img.ast2"},
      {"img.ast3", "img.mpc", "img.ast4"},
      {"n.astro.ast", "n.astro.mpc", "n.astro.ast1"},  // the image n's are not its own
      {"night.cnt", "mpc", "nigi"},                    // no ".ast": the rule as it stands
      {"C:\\obs\\m1.ast", "C:\\obs\\m1.mpc", "C:\\obs\\m1.ast1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    auto names = OutputNamesFor(c.arg);
    ASSERT_TRUE(names);
    EXPECT_EQ(names->mpc, c.mpc);
    EXPECT_EQ(names->ast, c.ast);
  }
  EXPECT_FALSE(OutputNamesFor("img.ast9"));  // ':' is no file name character
}

TEST(GridfixInput, CatalogueStarLines) {
  syn::LineValues v;
  v.name = "000012345678";  // a GAIA identifier of digits
  std::string line = syn::ResultLine(v);
  EXPECT_TRUE(IsCatalogueStarLine(line));
  line[51] = ' ';  // no running number
  EXPECT_FALSE(IsCatalogueStarLine(line));
  line[3] = '-';
  EXPECT_TRUE(IsCatalogueStarLine(line));
  v.catalogue = false;
  EXPECT_FALSE(IsCatalogueStarLine(syn::ResultLine(v)));
}

// A small file: EXPOSURE, AXIS, CENTER, then the given lines.
std::string FileWith(const std::vector<std::string>& lines) {
  std::string text = syn::ExposureLine(2024, 3, 5, 1, 2, 3.0, 60) + "\r\n" +
                     syn::PositionLine("AXIS", 1.0, 0.3) + "\r\n" +
                     syn::PositionLine("CENTER", 1.0, 0.3) + "\n";
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

TEST(GridfixInput, ClassifiesLinesAndDecodesFields) {
  syn::LineValues star;
  star.name = "000012345678";
  star.ra = 1.001;
  star.dec = 0.301;
  star.mag = 11.5;
  star.pair = true;
  star.number = 17;
  star.x = 3072;
  star.y = 1024;
  std::string unmeasured = syn::ResultLine(star).substr(0, 52);
  std::string dashed = syn::ResultLine(star);
  dashed.replace(0, 12, "---00000001 ");
  syn::LineValues object;
  object.name = "AXIS";  // blank columns 15-40: a program object, not the centre
  object.catalogue = false;
  object.snr = 0;
  object.width = 2.5;
  std::string south = syn::ResultLine(star);
  south.replace(28, 12, "-00 30 00.00");

  std::ostringstream out;
  InputTables t = ReadInput(
      FileWith({syn::ResultLine(star), unmeasured, dashed, syn::ResultLine(object), south}),
      SettingsForOrder(1), out);
  EXPECT_EQ(out.str(), "");
  ASSERT_EQ(t.standards.size(), 3u);
  ASSERT_EQ(t.objects.size(), 1u);
  const Standard& s = t.standards[0];
  EXPECT_NEAR(s.ra, 1.001, 1e-7);
  EXPECT_NEAR(s.dec, 0.301, 1e-7);
  EXPECT_FLOAT_EQ(s.mag, 11.5f);
  EXPECT_EQ(s.number, 17);  // the '+' of column 48 reads as a sign
  EXPECT_DOUBLE_EQ(s.x, 0.5);
  EXPECT_DOUBLE_EQ(s.y, -0.5);
  EXPECT_EQ(t.standards[1].id, "---00000001 ");
  EXPECT_NEAR(t.standards[2].dec, -0.5 * std::acos(-1.0) / 180, 1e-15);
  EXPECT_EQ(t.objects[0].id, "AXIS        ");
  EXPECT_FLOAT_EQ(t.objects[0].snr, 1.0f);  // an SNR of 0 becomes 1
  EXPECT_FLOAT_EQ(t.objects[0].hw, 1.25f);
  EXPECT_NEAR(t.ra0, 1.0, 1e-7);
  // Mid-exposure: 1:02:03 plus half of 60 s.
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 3);
  EXPECT_NEAR(t.day, 5 + (3600 + 120 + 3 + 30) / 86400.0, 1e-12);
  // The EXPOSURE line and the object line go on to the next generation.
  EXPECT_EQ(t.ast, syn::ExposureLine(2024, 3, 5, 1, 2, 3.0, 60) + "\r\n" + syn::ResultLine(object) +
                       "\r\n");
}

TEST(GridfixInput, ExposureKeyIgnoresCaseButNotExtraLetters) {
  std::ostringstream out;
  std::string lower = syn::ExposureLine(2023, 1, 2, 0, 0, 0, 0);
  lower.replace(0, 8, "exPosure");
  InputTables t = ReadInput(FileWith({lower}), SettingsForOrder(1), out);
  EXPECT_EQ(t.year, 2023);  // the later line replaces the date
  std::string longer = lower;
  longer[8] = 'S';
  // Not an EXPOSURE line: read as a line with a position, whose date
  // fields do not decode as one.
  EXPECT_THROW(ReadInput(FileWith({longer}), SettingsForOrder(1), out), GridfixError);
}

// The catalogue list (and the star match file after it) writes the start
// time with its hundredths, "hh:mm:ss.ss" in columns 26-36, and the
// exposure with its tenths from column 39; the middle of the exposure keeps
// both (it dropped them: the seconds were read from columns 32-35 and the
// exposure from 37-42). A time with three decimals, the columns of a line
// written in the fixed fields (seconds 32-35, exposure 37-42), a long
// exposure and none at all read as they say. The whole line goes on to the
// next generation, which reads the same date from it.
TEST(GridfixInput, ExposureLineKeepsTheHundredthsOfTheStartAndTheTenthsOfTheExposure) {
  const struct {
    std::string line;
    double secondsOfDay;  // at mid-exposure
  } cases[] = {
      {"Exposure      2026-03-14 21:30:07.37  060.5", 77407.37 + 30.25},
      {"Exposure      2026-03-14 21:30:59.99  060.0", 77459.99 + 30},
      {"Exposure      2026-03-14 21:30:07.375  060.5", 77407.375 + 30.25},
      {"EXPOSURE      2026 03 14 21 30  7.4   60.5", 77407.4 + 30.25},
      {"Exposure      2026-03-14 21:30:07.37  1200.0", 77407.37 + 600},
      {"Exposure      2026-03-14 21:30:07.37", 77407.37},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::ostringstream out;
    std::string text = FileWith({});
    text.replace(0, text.find('\r'), c.line);
    const InputTables t = ReadInput(text, SettingsForOrder(1), out);
    EXPECT_EQ(t.year, 2026);
    EXPECT_EQ(t.month, 3);
    EXPECT_NEAR(t.day, 14 + c.secondsOfDay / 86400, 1e-12);
    EXPECT_EQ(t.ast, c.line + "\r\n");
    const InputTables next =
        ReadInput(t.ast + text.substr(text.find('\n') + 1), SettingsForOrder(1), out);
    EXPECT_EQ(next.day, t.day);
  }
  // Something else where the exposure goes is an error, as in any field.
  std::ostringstream out;
  std::string text = FileWith({});
  text.replace(0, text.find('\r'), "Exposure      2026-03-14 21:30:07.37  06O.5");
  EXPECT_THROW(ReadInput(text, SettingsForOrder(1), out), GridfixError);
}

TEST(GridfixInput, OverflowedFieldsEndTheRunOnlyWhereRead) {
  syn::LineValues star;
  star.name = "000012345678";
  std::string harmless = syn::ResultLine(star);
  harmless.replace(81, 7, "*******");  // trail length, not read
  std::string bad = syn::ResultLine(star);
  bad.replace(52, 9, "*********");
  std::ostringstream out;
  EXPECT_NO_THROW(ReadInput(FileWith({harmless}), SettingsForOrder(1), out));
  try {
    ReadInput(FileWith({bad}), SettingsForOrder(1), out);
    FAIL();
  } catch (const GridfixError& e) {
    EXPECT_EQ(e.code(), 1);
    EXPECT_STREQ(e.what(), "Error reading input record");
  }
  EXPECT_EQ(out.str(), bad + "\r\n");  // the line is printed first
}

TEST(GridfixInput, MissingAxisOrCenterAndFullTables) {
  std::ostringstream out;
  const auto code = [&](const std::string& text, int order = 1) {
    try {
      ReadInput(text, SettingsForOrder(order), out);
    } catch (const GridfixError& e) {
      return e.code();
    }
    return 0;
  };
  EXPECT_EQ(code(""), 4);
  EXPECT_EQ(code(syn::PositionLine("Axis  ", 1, 0.3)), 5);
  EXPECT_EQ(code(syn::PositionLine("Axis  ", 1, 0.3) + "\n" + syn::PositionLine("Center", 1, 0.3)),
            0);
  syn::LineValues star;
  star.name = "000012345678";
  const std::string line = syn::ResultLine(star);
  std::vector<std::string> many(5000, line);
  EXPECT_EQ(code(FileWith(many)), 0);
  many.push_back(line);
  EXPECT_EQ(code(FileWith(many)), 2);
  EXPECT_EQ(code(FileWith(many), 3), 0);  // the cubic build holds 9000
  star.catalogue = false;
  EXPECT_EQ(code(FileWith(std::vector<std::string>(5001, syn::ResultLine(star)))), 3);
}

}  // namespace
