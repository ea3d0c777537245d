#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "reduction/bench/synthetic_plate.h"
#include "reduction/gridfix.h"
#include "tests/reduction/solved_field.h"

using namespace velmora::reduction;
namespace syn = velmora::reduction::synthetic;

namespace {

constexpr double kMas = 180.0 * 3600e3 / std::numbers::pi;

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

using test_support::Solve;
using test_support::Solved;

double ObjectErrorMas(const Solved& s, std::size_t k = 0) {
  std::ostringstream messages;
  RoutineStatus err{0, &messages};
  const ProgramObject& o = s.tables.objects.at(k);
  const FittedPosition f = PositionOf(s.plate, s.tables.ra0, s.tables.dec0, o.x, o.y, err);
  return kMas * GreatCircleDistance(f.ra, f.dec, s.truth.at(k).ra, s.truth.at(k).dec);
}

syn::FieldSpec NoisyWithOutliers() {
  syn::FieldSpec spec;
  spec.standards = 60;
  spec.noise = 0.1;
  spec.outliers = 4;
  spec.outlierArcsec = 4;
  spec.seed = 7;
  return spec;
}

TEST(GridfixPasses, AnswerXEndsThePassesAndDiscardsTheirRejections) {
  const Solved s = Solve(NoisyWithOutliers(), 2, "x\nnext\n");
  EXPECT_EQ(Count(s.out, "Number of stars left = "), 1);
  EXPECT_EQ(s.tables.standards.size(), 60u);
  EXPECT_EQ(s.rest, "next\n");  // exactly one answer line was read
}

TEST(GridfixPasses, EmptyAnswersCapitalXAndEndOfInputGoOn) {
  const Solved blank = Solve(NoisyWithOutliers(), 2, "\r\n");
  EXPECT_GE(Count(blank.out, "Number of stars left = "), 1);
  EXPECT_LT(blank.tables.standards.size(), 57u);  // the four outliers at least
  for (const Standard& st : blank.tables.standards) EXPECT_GT(st.number, 4) << st.id;
  EXPECT_LT(ObjectErrorMas(blank), 500.0);

  for (const std::string& answers : {std::string(""), std::string("X\n"), std::string(100, '\r')}) {
    const Solved other = Solve(NoisyWithOutliers(), 2, answers);
    EXPECT_EQ(other.out, blank.out);
  }
  // The keyboard answer file: one empty answer per carriage return.
  const Solved keyboard = Solve(NoisyWithOutliers(), 2, std::string(100, '\r'));
  EXPECT_EQ(keyboard.rest.size(), 100u - Count(keyboard.out, "Number of stars left = "));
}

// A pass is adopted only when it leaves as many standards as checking the
// plate takes (Gridfix1: 6); the log says why it was not.
TEST(GridfixPasses, APassLeavingTooFewStandardsIsDiscardedWithoutAQuestion) {
  struct Case {
    int standards, wrong;
    double arcsec;
    std::uint32_t seed;
    int rejected;
  };
  // Five standards whose measurements state errors far below their scatter
  // (the first pass rejects two), and seven of which two are 2-30" off.
  for (const Case& c : {Case{5, 0, 0, 5, 2}, Case{7, 2, 30, 1, 2}}) {
    SCOPED_TRACE(std::to_string(c.standards) + " standards");
    syn::FieldSpec spec;
    spec.standards = c.standards;
    spec.noise = c.wrong == 0 ? 0.3 : 0.1;
    spec.statedError = 0.05;
    spec.outliers = c.wrong;
    spec.outlierArcsec = c.arcsec;
    spec.seed = c.seed;
    const Solved s = Solve(spec, 1, "x\n");
    EXPECT_EQ(Count(s.out, "Auto-rejecting: "), c.rejected);
    EXPECT_EQ(Count(s.out, "Number of stars left"), 0);
    EXPECT_NE(s.out.find("\r\nNot adopted: the pass would leave " +
                         std::to_string(c.standards - c.rejected) +
                         " standards; checking the plate's 2 terms takes 6\r\n"),
              std::string::npos)
        << s.out;
    EXPECT_EQ(s.tables.standards.size(), static_cast<std::size_t>(c.standards));
    EXPECT_EQ(s.rest, "x\n");
  }
}

TEST(GridfixPasses, ExcellentLinearFitSkipsRejectionInGridfix1Only) {
  syn::FieldSpec spec;
  spec.standards = 30;
  const Solved one = Solve(spec, 1, "");
  EXPECT_EQ(Count(one.out, "Skipping auto-rejection due to excellent fit\a"), 1);
  EXPECT_LT(ObjectErrorMas(one), 5.0);
  const Solved two = Solve(spec, 2, "");
  EXPECT_EQ(Count(two.out, "Skipping auto-rejection"), 0);
  EXPECT_LT(ObjectErrorMas(two), 5.0);
}

TEST(GridfixPasses, FieldsAcrossZeroHoursAndNearThePoleSolveLikeAnyOther) {
  for (double ra0 : {0.0005, 2 * std::numbers::pi - 0.0005}) {
    for (double dec0 : {0.3, -1.0, 89.7 * std::numbers::pi / 180}) {
      syn::FieldSpec spec;
      spec.standards = 40;
      spec.plate.ra0 = ra0;
      spec.plate.dec0 = dec0;
      spec.objects = {{100, 100}, {4000, 4000}, {2048, 2048}};
      const Solved s = Solve(spec, 1, "");
      SCOPED_TRACE(std::to_string(ra0) + " " + std::to_string(dec0));
      EXPECT_EQ(Count(s.out, "Skipping auto-rejection"), 1);  // RMS below 0.1"
      for (std::size_t k = 0; k < 3; ++k) EXPECT_LT(ObjectErrorMas(s, k), 5.0);
    }
  }
}

// The field of spec plus the given standards (true positions from their
// pixel positions) at its end, solved by the build of `order`.
InputTables FieldWith(const syn::FieldSpec& spec, const std::vector<syn::LineValues>& extra,
                      int order, std::string& out) {
  std::string text = syn::MakeField(spec).text;
  for (syn::LineValues v : extra) {
    const syn::Sky sky = syn::TruePosition(spec.plate, v.x, v.y);
    v.ra = sky.ra;
    v.dec = sky.dec;
    text += syn::ResultLine(v) + "\r\n";
  }
  std::ostringstream o;
  std::istringstream in;
  AnswerReader reader(in);
  InputTables t = ReadInput(text, SettingsForOrder(order), o);
  SolvePlate(t, SettingsForOrder(order), reader, o);
  out = o.str();
  return t;
}

// A noise-free field of 30 standards plus the given ones, quadratic plate.
InputTables FieldWith(const std::vector<syn::LineValues>& extra, std::string& out) {
  syn::FieldSpec spec;
  spec.standards = 30;
  return FieldWith(spec, extra, 2, out);
}

TEST(GridfixPasses, StandardsOnBothSidesOfZeroHoursHaveSmallResiduals) {
  syn::FieldSpec spec;
  spec.standards = 20;
  spec.plate.ra0 = 0.0;
  spec.plate.rotation = 0.0;
  spec.seed = 3;
  // Standards on the 0h line and a hair either side of it.
  std::vector<syn::LineValues> extra;
  for (double dx : {0.0, -0.004, 0.004, -0.01}) {
    syn::LineValues v;
    v.name = "00000000077" + std::to_string(static_cast<int>(dx * 1000 + 50));
    v.x = 2048 + dx;
    v.y = 2048 + 1000 * dx;
    extra.push_back(v);
  }
  std::string out;
  const InputTables t = FieldWith(spec, extra, 1, out);
  EXPECT_EQ(Count(out, "Skipping auto-rejection"), 1);  // RMS below 0.1"
  EXPECT_EQ(Count(out, "Auto-rejecting"), 0);
  EXPECT_EQ(t.standards.size(), 24u);
}

TEST(GridfixPasses, TooFewOrDegenerateStandardsLeaveThePlateUnsolved) {
  syn::FieldSpec spec;
  spec.standards = 9;  // the cubic plate needs ten
  try {
    Solve(spec, 3, "");
    FAIL();
  } catch (const GridfixError& e) {
    EXPECT_EQ(e.code(), 7);
  }
  spec.standards = 10;
  EXPECT_NO_THROW(Solve(spec, 3, ""));

  // Every standard on the diagonal x = y: x and y cannot be told apart.
  std::string text = syn::ExposureLine(2024, 3, 5, 1, 2, 3, 60) + "\n" +
                     syn::PositionLine("AXIS", 1, 0.3) + "\n" +
                     syn::PositionLine("CENTER", 1, 0.3) + "\n";
  for (int i = 0; i < 10; ++i) {
    syn::LineValues v;
    v.name = "00000000000" + std::to_string(i);
    v.x = v.y = 200 + 300 * i;
    const syn::Sky sky = syn::TruePosition(spec.plate, v.x, v.y);
    v.ra = sky.ra;
    v.dec = sky.dec;
    v.number = i + 1;
    text += syn::ResultLine(v) + "\n";
  }
  std::ostringstream out;
  std::istringstream in;
  AnswerReader reader(in);
  InputTables t = ReadInput(text, SettingsForOrder(1), out);
  try {
    SolvePlate(t, SettingsForOrder(1), reader, out);
    FAIL();
  } catch (const GridfixError& e) {
    EXPECT_EQ(e.code(), 8);
  }
}

syn::LineValues Extra(const char* name, double y, bool pair, int number) {
  syn::LineValues v;
  v.name = name;
  v.x = 1500;
  v.y = y;
  v.pair = pair;
  v.number = number;
  return v;
}

TEST(GridfixPasses, DoubleStarMarking) {
  std::string out;
  InputTables t =
      FieldWith({Extra("000000000091", 100.00, true, 91), Extra("000000000092", 101.99, true, 92),
                 Extra("000000000093", 500.00, true, 93), Extra("000000000094", 502.00, true, 94),
                 Extra("000000000095", 502.50, false, 95)},
                out);
  const std::string listing = out.substr(out.find("Bogus double rejections"));
  EXPECT_NE(listing.find("x00000000091"), std::string::npos);
  EXPECT_NE(listing.find("x00000000092"), std::string::npos);
  EXPECT_EQ(t.ast.find("00000000091"), std::string::npos);    // left out of the next generation
  EXPECT_EQ(listing.find("00000000093"), std::string::npos);  // 2.00 pixels apart: two stars
  EXPECT_EQ(listing.find("00000000095"), std::string::npos);  // no pair flag
  // A written catalogue star line loses its pair flag and columns 13-14.
  const std::size_t at = t.ast.find("000000000093");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(t.ast.substr(at + 12, 2), "  ");
  EXPECT_EQ(t.ast[at + 47], ' ');
}

TEST(GridfixPasses, MagnitudeOutlierLosesItsFluxInAnAdoptedPass) {
  syn::LineValues odd = Extra("000000000099", 1234.5, false, 99);
  odd.mag = 5;  // the flux says about 13
  std::string out;
  InputTables t = FieldWith({odd}, out);
  const std::size_t at = t.ast.find("000000000099");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(t.ast.substr(at + 71, 10), std::string(10, ' '));
  const std::size_t row = out.find("000000000099     ");
  ASSERT_NE(row, std::string::npos);
  EXPECT_EQ(out[row + 65], 'X');
}

}  // namespace

namespace {

// The tangent point of the projection is the optical axis as the plate
// itself solves it (the sky position of the camera object), not the AXIS
// line, which the catalogue list takes from the header's pointing: a
// 3.4-degree field whose AXIS line is 45 minutes of arc off gives the
// object where a true AXIS line does. The linear plate cannot follow the
// wrong point and takes the camera's; the quadratic one follows it so
// closely that either point serves. Without a camera object the AXIS line
// is kept.
TEST(GridfixPasses, TangentPointIsWhereTheCameraObjectSolvesNotTheAxisLine) {
  syn::FieldSpec spec;
  spec.plate.scale = 3.0;  // 4096 pixels: 3.4 degrees
  spec.standards = 300;
  spec.objects = {{3900, 3850}, {2048, 2048}};
  spec.objectNames = {"obj1", "camera"};
  const syn::Sky axis = syn::TruePosition(spec.plate, 2048, 2048);
  const double off = 45.0 / 60 * std::numbers::pi / 180;
  const std::string trueAxis = syn::PositionLine("AXIS", axis.ra, axis.dec);
  const double offRa = axis.ra + off / std::cos(axis.dec) * 0.6, offDec = axis.dec + off * 0.8;
  const std::string offAxis = syn::PositionLine("AXIS", offRa, offDec);
  for (int order : {1, 2}) {
    SCOPED_TRACE(order);
    syn::FieldSpec withCamera = spec;
    for (bool camera : {true, false}) {
      if (!camera) withCamera.objectNames = {"obj1", "Camera"};  // not the camera object
      syn::Field field = syn::MakeField(withCamera);
      const size_t at = field.text.find(trueAxis);
      ASSERT_NE(at, std::string::npos);
      field.text.replace(at, trueAxis.size(), offAxis);
      const BuildSettings build = SettingsForOrder(order);
      std::ostringstream out;
      std::istringstream in("");
      AnswerReader reader(in);
      Solved s;
      s.truth = field.objects;
      s.tables = ReadInput(field.text, build, out);
      s.plate = SolvePlate(s.tables, build, reader, out);
      if (camera) {
        EXPECT_LT(ObjectErrorMas(s), 2.0);
        if (order == 1) {
          EXPECT_LT(kMas * GreatCircleDistance(s.tables.ra0, s.tables.dec0, axis.ra, axis.dec),
                    1.0);
        }
      } else {
        // As the file holds it: to 0.001 s and 0.01".
        EXPECT_LT(kMas * GreatCircleDistance(s.tables.ra0, s.tables.dec0, offRa, offDec), 20.0);
        if (order == 1) {
          EXPECT_GT(ObjectErrorMas(s), 50.0);
        }
      }
    }
  }
}

}  // namespace

namespace {

// Where the optical axis lies and what the AXIS line says about it. The
// camera object always sits at the chip's centre, where the list puts it.
struct AxisCase {
  const char* name;
  double axisX, axisY;       // true axis pixel (the tangent point)
  double pointingOffArcmin;  // the AXIS line this far off the true axis, 0: right
};

// The larger error (mas) of two objects near the corners of a 1.1-degree
// chip measured with the given pixel noise (and then a few outliers), and
// the tables as solved.
double ObjectErrorOnChip(const AxisCase& c, int order, double noise, Solved& s) {
  syn::FieldSpec spec;
  spec.plate.scale = 1.0;
  spec.plate.axisX = c.axisX;
  spec.plate.axisY = c.axisY;
  spec.standards = 300;
  spec.noise = noise;
  spec.outliers = noise > 0 ? 6 : 0;
  spec.objects = {{3900, 3850}, {150, 300}, {2048, 2048}};
  spec.objectNames = {"obj1", "obj2", "camera"};
  spec.pointingErrorArcmin = c.pointingOffArcmin;
  const syn::Field field = syn::MakeField(spec);
  const BuildSettings build = SettingsForOrder(order);
  std::ostringstream out;
  std::istringstream in("");
  AnswerReader reader(in);
  s.truth = field.objects;
  s.tables = ReadInput(field.text, build, out);
  s.plate = SolvePlate(s.tables, build, reader, out);
  s.out = out.str();
  return std::max(ObjectErrorMas(s, 0), ObjectErrorMas(s, 1));
}

// A chip whose optical axis lies off the chip (a mosaic, an off-axis
// camera) is reduced about the axis the input states, as right as a chip
// centred on its axis; a header pointing that is off is still mended, on
// the chip or off it. About the chip's centre, Gridfix1 was 0.2-1.5" off on
// such chips and rejected good standards.
TEST(GridfixPasses, TheTangentPointIsTheOpticalAxisOnAndOffTheChip) {
  const AxisCase cases[] = {
      {"on the chip, stated right", 2048, 2048, 0},
      {"2.2 degrees off the chip, stated right", -6000, 2048, 0},
      {"1.5 degrees off the chip at a corner, stated right", -2500, 7500, 0},
      {"4 degrees off the chip, stated right", 2048, -12600, 0},
      {"on the chip, header 45' off", 2048, 2048, 45},
      {"on the chip, header 90' off (off the chip)", 2048, 2048, 90},
  };
  for (int order : {1, 2}) {
    for (double noise : {0.0, 0.2}) {
      Solved centred;
      const double onChip = ObjectErrorOnChip(cases[0], order, noise, centred);
      for (const AxisCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", order " + std::to_string(order) + ", noise " +
                     std::to_string(noise));
        Solved s;
        const double error = ObjectErrorOnChip(c, order, noise, s);
        if (noise == 0) {
          EXPECT_LT(error, 5.0);
          EXPECT_EQ(Count(s.out, "Auto-rejecting"), 0);
          if (order == 1) {
            EXPECT_EQ(Count(s.out, "Skipping auto-rejection"), 1);  // RMS below 0.1"
          }
        } else {
          EXPECT_LT(error, 1.2 * onChip);
          EXPECT_EQ(Count(s.out, "Auto-rejecting"), Count(centred.out, "Auto-rejecting"));
        }
      }
    }
  }
}

}  // namespace

namespace {

// A quadratic plate of 20 standards, 6 of them (the first six) 2 to 30"
// off: the passes start from a fit the wrong ones pull so far that they
// peel right standards away and keep wrong ones (the object came out 9 and
// 15" off). The robust plate sees them: the passes start again without
// them, and the objects come out where the truth puts them.
syn::FieldSpec MaskedPlate() {
  syn::FieldSpec spec;
  spec.standards = 20;
  spec.noise = 0.1;
  spec.plate.scale = 3.0;
  spec.outliers = 6;
  spec.outlierArcsec = 2;
  spec.outlierMaxArcsec = 30;
  spec.objects = {{3700, 3500}, {400, 900}, {2048, 2048}};
  spec.objectNames = {"obj1", "obj2", "camera"};
  spec.seed = 7919 * 2 + 104729 * 20 + 16;
  return spec;
}

TEST(GridfixPasses, WrongStandardsThePassesKeepAreSetAsideAndThePassesRunAgain) {
  const Solved s = Solve(MaskedPlate(), 2, "");
  // The passes peel right standards away until too few would be left; the
  // robust plate, which explains far more of the standards, puts the
  // objects elsewhere: the passes start again from its standards.
  EXPECT_NE(s.out.find("\r\nNot adopted: the pass would leave 10 standards; checking the "
                       "plate's 5 terms takes 11\r\n"),
            std::string::npos)
      << s.out;
  const std::size_t check = s.out.find("\r\nRobust plate check: obj1         lies ");
  ASSERT_NE(check, std::string::npos) << s.out;
  EXPECT_NE(s.out.find("\r\nThe robust plate explains 13 of the 20 standards, the passes' "
                       "plate 3\r\nThe passes start again from the 14 standards the robust "
                       "plate takes back\r\n",
                       check),
            std::string::npos)
      << s.out;
  EXPECT_NE(s.out.find("Least squares fit", check), std::string::npos);
  for (const Standard& st : s.tables.standards) EXPECT_GT(st.number, 6) << st.id;
  for (std::size_t k : {0u, 1u}) EXPECT_LT(ObjectErrorMas(s, k), 1500.0) << k;  // 0.3" noise

  // The user who ends the passes keeps what they kept.
  const Solved stopped = Solve(MaskedPlate(), 2, "\n\n\nx\n");
  EXPECT_EQ(stopped.out.find("Robust plate check"), std::string::npos);
  // A plate whose passes do their work is left as they leave it.
  syn::FieldSpec clean = MaskedPlate();
  clean.standards = 200;
  clean.outliers = 10;
  EXPECT_EQ(Solve(clean, 2, "").out.find("Robust plate check"), std::string::npos);
}

// One rotation per plate, the turn of its axes whichever way the columns
// run: a plate turned by 0.2 radians reads 360 - 11.46 degrees, and read
// in a mirror 11.46.
TEST(GridfixPasses, OneRotationLinePerPlate) {
  for (bool mirrored : {false, true}) {
    syn::FieldSpec spec;
    spec.standards = 60;
    spec.noise = 0.1;
    spec.outliers = 3;
    spec.plate.mirrored = mirrored;
    const Solved s = Solve(spec, 2, "");
    const int fits = Count(s.out, "\r\nLeast squares fit\r\n");
    EXPECT_GE(fits, 2);
    EXPECT_EQ(Count(s.out, "\r\nRotation    = "), fits);
    const std::size_t last = s.out.rfind("\r\nRotation    = ");
    EXPECT_EQ(s.out.substr(last, 28),
              mirrored ? "\r\nRotation    =  11.46 deg\r\n" : "\r\nRotation    = 348.54 deg\r\n");
  }
}

}  // namespace
