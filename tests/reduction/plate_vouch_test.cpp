// Gridfix hands on only plates it can vouch for: the real programs on result
// files with a known plate refuse, with a named reason and a failing status
// and without a report line, a plate of too few standards to check its
// terms and one whose standards scatter far beyond their stated errors;
// plates near the fewest standards checked are handed on within what their
// noise explains.
#include "reduction/plate_vouch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <sstream>

#include "common/fixed_field.h"
#include "reduction/bench/allowed_error.h"
#include "reduction/bench/synthetic_plate.h"
#include "reduction/gridfix.h"
#include "temp_drive.h"
#include "tests/reduction/program_run.h"
#include "tests/reduction/solved_field.h"

using velmora::testing::RunProgram;
using namespace velmora::reduction;
namespace syn = velmora::reduction::synthetic;
namespace fs = std::filesystem;

namespace {

const std::string kBlank(100, '\r');  // the keyboard answer file

const char* Program(int order) {
  return order == 1 ? GRIDFIX1_PATH : order == 2 ? GRIDFIX2_PATH : GRIDFIX3_PATH;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A 4096-pixel chip at 1.5"/px, 0.1 pixel of noise, two objects near its
// corners and the camera object at its centre; the first `wrong` standards
// are off by 2 to 30" in any direction.
syn::FieldSpec Field(int standards, int wrong, std::uint32_t seed) {
  syn::FieldSpec spec;
  spec.standards = standards;
  spec.noise = 0.1;
  spec.plate.scale = 1.5;
  spec.outliers = wrong;
  spec.outlierArcsec = 2;
  spec.outlierMaxArcsec = 30;
  spec.objects = {{3700, 3500}, {400, 900}, {2048, 2048}};
  spec.objectNames = {"obj1", "obj2", "camera"};
  spec.seed = seed;
  return spec;
}

constexpr double kArcsec = 180.0 * 3600 / std::numbers::pi;
double PassesErrorArcsec(const syn::FieldSpec& spec, int order) {
  const test_support::Solved s = test_support::Solve(spec, order, "");
  std::ostringstream quiet;
  RoutineStatus err{0, &quiet};
  double worst = 0;
  for (std::size_t k : {0u, 1u}) {
    const ProgramObject& o = s.tables.objects[k];
    const FittedPosition f = PositionOf(s.plate, s.tables.ra0, s.tables.dec0, o.x, o.y, err);
    worst =
        std::max(worst, kArcsec * GreatCircleDistance(f.ra, f.dec, s.truth[k].ra, s.truth[k].dec));
  }
  return worst;
}

// A run that refuses the plate: its failing status, the stop text, the
// reason as the log's last lines, and the results of an earlier run left
// as they were.
void ExpectRefused(const velmora::testing::TempDrive& drive,
                   const velmora::testing::ProgramResult& r, int status,
                   const std::string& reason) {
  EXPECT_EQ(r.status, status) << r.out;
  EXPECT_EQ(r.err, "STOP Processing INCOMPLETE\r\n");
  EXPECT_TRUE(Has(r.out, "\r\n\r\n" + reason + "\r\n")) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - reason.size() - 2), reason + "\r\n");
  EXPECT_FALSE(Has(r.out, "Positions of program objects")) << r.out;
  EXPECT_EQ(drive.Read("img.mpc"), "an earlier run's\r\n");
  EXPECT_EQ(drive.Read("img.ast1"), "an earlier run's\r\n");
}

// As many standards as unknowns fit the plate exactly ("RMS residual =
// 0.00", every object "Ast: 0.000 0.000"), and a few more leave too few
// to spare for a wrong one to show: every build refuses them, whatever
// they hold, and names the standards a check of its terms takes. From
// those on, a plate is reduced.
TEST(GridfixVouching, APlateOfTooFewStandardsToCheckIsRefused) {
  struct Case {
    int order, standards;
    std::string reason;
  };
  const Case cases[] = {
      {1, 3,
       "3 standards for 3 unknowns per axis: 0 to spare; checking the plate's 2 terms "
       "takes 6 standards at least"},
      {1, 5,
       "5 standards for 3 unknowns per axis: 2 to spare; checking the plate's 2 terms "
       "takes 6 standards at least"},
      {2, 6,
       "6 standards for 6 unknowns per axis: 0 to spare; checking the plate's 5 terms "
       "takes 11 standards at least"},
      {2, 10,
       "10 standards for 6 unknowns per axis: 4 to spare; checking the plate's 5 terms "
       "takes 11 standards at least"},
      {3, 10,
       "10 standards for 10 unknowns per axis: 0 to spare; checking the plate's 9 terms "
       "takes 19 standards at least"},
      {3, 18,
       "18 standards for 10 unknowns per axis: 8 to spare; checking the plate's 9 terms "
       "takes 19 standards at least"},
  };
  for (const Case& c : cases) {
    for (int wrong : {0, 2}) {
      SCOPED_TRACE("Gridfix" + std::to_string(c.order) + ", " + std::to_string(c.standards) +
                   " standards, " + std::to_string(wrong) + " wrong");
      velmora::testing::TempDrive drive;
      drive.Write("img.ast", syn::MakeField(Field(c.standards, wrong, 11)).text);
      drive.Write("img.mpc", "an earlier run's\r\n");
      drive.Write("img.ast1", "an earlier run's\r\n");
      const auto r = RunProgram(Program(c.order), {"img.ast"}, kBlank);
      ExpectRefused(drive, r, 5, "Too few standards to check the plate!");
      EXPECT_TRUE(Has(r.out, "\r\n ***PLATE: " + c.reason + "\r\n")) << r.out;
      EXPECT_FALSE(Has(r.out, " Ast:")) << r.out;
    }
  }
  // As many standards as the check takes: reduced (noise-free, so that the
  // plate is right whatever the standards' places).
  for (const auto& [order, standards] : {std::pair{1, 6}, {2, 11}, {3, 19}}) {
    SCOPED_TRACE("Gridfix" + std::to_string(order) + ", " + std::to_string(standards));
    velmora::testing::TempDrive drive;
    syn::FieldSpec spec = Field(standards, 0, 11);
    spec.noise = 0;
    drive.Write("img.ast", syn::MakeField(spec).text);
    const auto r = RunProgram(Program(order), {"img.ast"}, kBlank);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "STOP Processing complete\r\n");
    EXPECT_FALSE(Has(r.out, "***PLATE")) << r.out;
    EXPECT_EQ(drive.Read("img.mpc").size(), 3 * 148u);
  }
}

// A 2048-pixel chip with objects at its four corners, inside it and at its
// centre (the camera object); the first `wrong` standards are 12 to 36"
// off in any direction.
syn::FieldSpec Chip(int standards, int wrong, double noise, double scale, std::uint32_t seed) {
  syn::FieldSpec spec;
  spec.width = spec.height = 2048;
  spec.plate.axisX = spec.plate.axisY = 1024;
  spec.plate.scale = scale;
  spec.standards = standards;
  spec.noise = noise;
  spec.outliers = wrong;
  spec.outlierArcsec = 12;
  spec.outlierMaxArcsec = 36;
  spec.objects = {{20, 20}, {2028, 20}, {20, 2028}, {2028, 2028}, {1324, 624}, {1024, 1024}};
  spec.objectNames = {"obj1", "obj2", "obj3", "obj4", "obj5", "camera"};
  spec.seed = seed;
  return spec;
}

// A plate of the vouching benchmark: 0.1 px of noise, the optical axis at
// column axisX, the wrong standards 2 to 6 pixels off.
syn::FieldSpec BenchmarkPlate(int standards, int wrong, double axisX, double scale,
                              std::uint32_t seed) {
  syn::FieldSpec spec = Chip(standards, wrong, 0.1, scale, seed);
  spec.plate.axisX = axisX;
  spec.outlierArcsec = 2 * scale;
  spec.outlierMaxArcsec = 6 * scale;
  return spec;
}

// Each object's MPC record against the truth: its distance from it
// (radians) and the total uncertainty the record states (both axes
// together, arcsec).
struct RecordAgainstTruth {
  std::size_t object = 0;
  double error = 0, stated = 0;
};
std::vector<RecordAgainstTruth> AgainstTruth(const std::string& mpc, const syn::Field& field) {
  using velmora::common::ReadReal;
  std::vector<RecordAgainstTruth> result;
  std::istringstream in(mpc);
  std::string r;
  for (std::size_t k = 0; std::getline(in, r) && k < field.objects.size(); ++k) {
    const double ra =
        (*ReadReal(r, 33, 34) + *ReadReal(r, 36, 37) / 60 + *ReadReal(r, 39, 44) / 3600) *
        std::numbers::pi / 12;
    double dec = (*ReadReal(r, 46, 47) + *ReadReal(r, 49, 50) / 60 + *ReadReal(r, 52, 56) / 3600) *
                 std::numbers::pi / 180;
    if (r[44] == '-') dec = -dec;
    result.push_back({k, GreatCircleDistance(ra, dec, field.objects[k].ra, field.objects[k].dec),
                      std::hypot(*ReadReal(r, 81, 86), *ReadReal(r, 87, 92))});
  }
  return result;
}

// Each object of the MPC file against the truth, over what it may be off
// (syn::AllowedErrors): the largest ratio.
double WorstOverAllowed(const std::string& mpc, const syn::FieldSpec& spec, const syn::Field& field,
                        int order) {
  const std::vector<double> allowed = syn::AllowedErrors(spec, field, order);
  double worst = 0;
  for (const RecordAgainstTruth& a : AgainstTruth(mpc, field)) {
    worst = std::max(worst, a.error / allowed[a.object]);
  }
  return worst;
}

// Plates that were handed on far off, or refused though right:
// - 15 standards, 3 of them wrong: the passes rejected the wrong ones and
//   then right ones down to 7 standards for 6 unknowns, and the objects
//   came out 2.6 and 1.6 times farther off than the bound (at 6"/px);
//   now the passes stop at 11 ("Not adopted") or take back what the final
//   plate explains;
// - 11 and 13 right standards, which the robust plate, fitted with one to
//   spare, called contradicted (refused with exit status 6), or which the
//   passes stripped to 7 with an object 1.3 times the bound off;
// - 21 right standards for the cubic plate, and 7 for the linear one,
//   refused alike.
// Each is now handed on within the bound.
TEST(GridfixVouching, PlatesNearTheFewestCheckedAreHandedOnRightOrRefused) {
  struct Case {
    int order, standards, wrong;
    double noise, scale;
    std::uint32_t seed;
    const char* log;  // a line the log holds
  };
  const Case cases[] = {
      {2, 15, 3, 0.02, 6, 9,
       "\r\nNot adopted: the pass would leave 10 standards; checking the plate's 5 terms takes "
       "11\r\n"},
      {2, 15, 3, 0.02, 6, 4, "\r\nTaken back:     000048213091  -0.72  +0.13   0.74      14\r\n"},
      {2, 11, 0, 0.02, 4, 1, ""},
      {2, 11, 0, 0.02, 4, 2, ""},
      {2, 13, 0, 0.1, 4, 4, ""},
      {2, 13, 0, 0.1, 4, 8, ""},
      {3, 21, 0, 0.1, 4, 1, ""},
      {1, 7, 0, 0.1, 4, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Gridfix" + std::to_string(c.order) + ", " + std::to_string(c.standards) +
                 " standards, " + std::to_string(c.wrong) + " wrong, seed " +
                 std::to_string(c.seed));
    const syn::FieldSpec spec = Chip(c.standards, c.wrong, c.noise, c.scale, c.seed);
    const syn::Field field = syn::MakeField(spec);
    velmora::testing::TempDrive drive;
    drive.Write("img.ast", field.text);
    const auto r = RunProgram(Program(c.order), {"img.ast"}, kBlank);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(Has(r.out, "***PLATE")) << r.out;
    EXPECT_TRUE(Has(r.out, c.log)) << r.out;
    EXPECT_LE(WorstOverAllowed(drive.Read("img.mpc"), spec, field, c.order), 1.0) << r.out;
  }
}

// A wrong standard near the edge of a quadratic or cubic plate: it bends
// the plate almost onto itself, so that its own residual is a few tenths of
// an arcsec and twice the Chauvenet limit lets it pass, while it moves the
// objects near it beyond the bound. Each such plate was handed on; it is
// refused, named by the standard and the object it moves: on the fewest
// standards checked it cannot be set aside, and on more, setting it aside
// would move the object as far. The plates are those of the vouching
// benchmark (2 to 6 pixels off, 0.1 px of noise, the axis on the chip or
// 1.5 degrees off it).
TEST(GridfixVouching, AWrongStandardHoldingThePlateAtAnObjectIsRefused) {
  struct Case {
    int order, standards, wrong;
    double axisX, scale;
    std::uint32_t seed;
    // The standard named: a wrong one, or, where two bend the plate of
    // the fewest standards checked, a right one it puts farther off.
    const char* standard;
  };
  const Case cases[] = {
      {2, 11, 2, 1024, 2, 1189295, "000048213042"},  {2, 11, 1, -1500, 3, 1199798, "000048213000"},
      {3, 19, 1, -1500, 2, 2014270, "000048213000"}, {3, 19, 1, -1500, 3, 2050594, "000048213000"},
      {3, 19, 2, -1500, 3, 2051207, "000048213042"}, {3, 29, 2, 1024, 5, 3226623, "000048213007"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Gridfix" + std::to_string(c.order) + ", " + std::to_string(c.standards) +
                 " standards, " + std::to_string(c.wrong) + " wrong, seed " +
                 std::to_string(c.seed));
    const syn::FieldSpec spec = BenchmarkPlate(c.standards, c.wrong, c.axisX, c.scale, c.seed);
    velmora::testing::TempDrive drive;
    drive.Write("img.ast", syn::MakeField(spec).text);
    drive.Write("img.mpc", "an earlier run's\r\n");
    drive.Write("img.ast1", "an earlier run's\r\n");
    const auto r = RunProgram(Program(c.order), {"img.ast"}, kBlank);
    ExpectRefused(drive, r, 8, "A standard lies far off the plate of the others!");
    EXPECT_TRUE(Has(r.out, std::string("\r\n ***PLATE: ") + c.standard + " lies ")) << r.out;
    EXPECT_TRUE(Has(r.out,
                    " times what their scatter explains there (beyond  3.0), and it moves "
                    "obj"))
        << r.out;
    const std::string aside =
        c.standards == FewestStandardsToCheck(SettingsForOrder(c.order))
            ? "would leave " + std::to_string(c.standards - 1) + " standards; "
            : "would move obj";
    EXPECT_TRUE(Has(r.out, "\r\n ***PLATE: setting it aside " + aside)) << r.out;
  }
}

// Two wrong standards among few hide each other from the one-at-a-time
// check: each bends the plate of the others towards itself and swells
// their scatter, so neither lies far off it, and the objects came out up
// to 30" off (the plates of the vouching benchmark, 0.1 px of noise, the
// wrong standards 2 to 6 pixels off). Left out together, the plate of the
// others puts both far off: on the fewest standards checked the plate is
// refused, naming the two; with two to spare they are set aside and the
// plate is handed on within the bound (those plates were refused).
TEST(GridfixVouching, TwoWrongStandardsHidingEachOtherAreRefusedOrSetAside) {
  struct Case {
    int order, standards, wrong;
    double axisX, scale;
    std::uint32_t seed;
    // The two named: the wrong ones, or where one of them bends the plate
    // of the others the most, a right one the pair puts farther off.
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {1, 6, 2, -1500, 3, 699117, "000048213000", "000048213007"},
      {2, 11, 2, 1024, 6, 1349726, "000048213000", "000048213007"},
      {2, 11, 2, -1500, 5, 1212519, "000048213000", "000048213007"},
      {2, 11, 2, -1500, 5, 1328554, "000048213007", "000048213035"},
      {2, 11, 3, 1024, 5, 1192935, "000048213000", "000048213014"},
      {3, 19, 2, 1024, 2, 2085496, "000048213000", "000048213007"},
      {1, 8, 2, 1024, 4, 1035692, "000048213000", "000048213007"},
      {2, 13, 2, 1024, 4, 1436086, "000048213000", "000048213007"},
      {3, 21, 2, 1024, 6, 2344395, "000048213000", "000048213007"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Gridfix" + std::to_string(c.order) + ", " + std::to_string(c.standards) +
                 " standards, " + std::to_string(c.wrong) + " wrong, seed " +
                 std::to_string(c.seed));
    const syn::FieldSpec spec = BenchmarkPlate(c.standards, c.wrong, c.axisX, c.scale, c.seed);
    const syn::Field field = syn::MakeField(spec);
    velmora::testing::TempDrive drive;
    drive.Write("img.ast", field.text);
    drive.Write("img.mpc", "an earlier run's\r\n");
    drive.Write("img.ast1", "an earlier run's\r\n");
    const auto r = RunProgram(Program(c.order), {"img.ast"}, kBlank);
    const std::string pair = std::string(c.first) + " and " + c.second + " lie ";
    const int fewest = FewestStandardsToCheck(SettingsForOrder(c.order));
    if (c.standards == fewest) {
      ExpectRefused(drive, r, 8, "A standard lies far off the plate of the others!");
      EXPECT_TRUE(Has(r.out, "\r\n ***PLATE: " + pair)) << r.out;
      EXPECT_TRUE(Has(r.out, " arcsec from the plate of the other " +
                                 std::to_string(c.standards - 2) + " standards, "))
          << r.out;
      EXPECT_TRUE(Has(r.out, "\r\n ***PLATE: setting them aside would leave " +
                                 std::to_string(c.standards - 2) + " standards; checking the "))
          << r.out;
    } else {
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_FALSE(Has(r.out, "***PLATE")) << r.out;
      EXPECT_TRUE(Has(r.out, "\r\nPlate check: " + pair)) << r.out;
      EXPECT_TRUE(Has(r.out, "\r\nThe passes start again from the other " +
                                 std::to_string(c.standards - 2) + " standards\r\n"))
          << r.out;
      EXPECT_LE(WorstOverAllowed(drive.Read("img.mpc"), spec, field, c.order), 1.0) << r.out;
    }
  }
}

// The field's text with every `every`-th standard stating 5 pixels of
// error in x and y, as centroids state for trails they could not place.
std::string WithSomeLargeStatedErrors(std::string text, int every) {
  std::string out;
  std::istringstream in(text);
  int standard = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.size() >= 147 && line.compare(0, 6, "000048") == 0 && standard++ % every == 0) {
      line.replace(131, 16, "    5.00    5.00");
    }
    out += line + "\n";
  }
  return out;
}

// A linear plate of 9 standards at 5"/px, one of them 10 to 30" off: the
// first pass, bent by it, rejects it and a right standard alone on its
// side of the chip, which the final plate misses by 0.6" where its
// uncertainty is largest. Left out, the objects on that side came out 1.2"
// off; it is taken back, and they are within the bound.
TEST(GridfixVouching, ARightStandardAloneOnItsSideIsTakenBack) {
  syn::FieldSpec spec;
  spec.width = spec.height = 2048;
  spec.plate.axisX = spec.plate.axisY = 1024;
  spec.plate.scale = 5;
  spec.standards = 9;
  spec.noise = 0.02;
  spec.outliers = 1;
  spec.outlierArcsec = 10;
  spec.outlierMaxArcsec = 30;
  spec.objects = {{20, 20}, {2028, 20}, {20, 2028}, {2028, 2028}, {1324, 624}, {1024, 1024}};
  spec.objectNames = {"obj1", "obj2", "obj3", "obj4", "obj5", "camera"};
  spec.seed = 7919 + 104729 * 9 + 613 + 1009 * 13 + 1;
  const syn::Field field = syn::MakeField(spec);
  velmora::testing::TempDrive drive;
  drive.Write("img.ast", field.text);
  const auto r = RunProgram(GRIDFIX1_PATH, {"img.ast"}, kBlank);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "\r\nTaken back:     000048213021 ")) << r.out;
  EXPECT_LE(WorstOverAllowed(drive.Read("img.mpc"), spec, field, 1), 1.0) << r.out;
}

// A plate of the vouching table: a 2048-pixel chip at 2-6"/px with the
// optical axis at its centre or 1.5 degrees off it, objects at its corners,
// inside it and at its centre, and the first `wrong` standards 2 to 6
// pixels off in any direction; its seed as the table's `plate`-th.
syn::FieldSpec TablePlate(int order, int standards, int wrong, double noise, bool axisOff,
                          int plate) {
  syn::FieldSpec spec = Chip(standards, wrong, noise, 2 + plate % 5, 0);
  spec.plate.axisX = axisOff ? -1500 : 1024;
  spec.outlierArcsec = 2 * spec.plate.scale;
  spec.outlierMaxArcsec = 6 * spec.plate.scale;
  spec.seed = 7919 * order + 104729 * standards + 613 * wrong + 31 * (noise > 0.05) + 17 * axisOff +
              1009 * plate + 1;
  return spec;
}

std::string TablePlateName(int order, int standards, int wrong, int plate) {
  return "Gridfix" + std::to_string(order) + ", " + std::to_string(standards) + " standards, " +
         std::to_string(wrong) + " wrong, plate " + std::to_string(plate);
}

// The field as img.ast beside an earlier run's results, and the build's
// program run on it.
velmora::testing::ProgramResult RunOnField(const velmora::testing::TempDrive& drive,
                                           const syn::Field& field, int order) {
  drive.Write("img.ast", field.text);
  drive.Write("img.mpc", "an earlier run's\r\n");
  drive.Write("img.ast1", "an earlier run's\r\n");
  return RunProgram(Program(order), {"img.ast"}, kBlank);
}

// The plate the passes leave, before any vouching: its objects against
// the truth, over what they may be off (syn::AllowedErrors), the largest
// ratio.
double PassesPlateOverAllowed(const syn::FieldSpec& spec, const syn::Field& field, int order) {
  const test_support::Solved s = test_support::Solve(spec, order, kBlank);
  const std::vector<double> allowed = syn::AllowedErrors(spec, field, order);
  std::ostringstream quiet;
  RoutineStatus err{0, &quiet};
  double worst = 0;
  for (std::size_t k = 0; k < s.tables.objects.size(); ++k) {
    const ProgramObject& o = s.tables.objects[k];
    const FittedPosition f = PositionOf(s.plate, s.tables.ra0, s.tables.dec0, o.x, o.y, err);
    worst = std::max(
        worst,
        GreatCircleDistance(f.ra, f.dec, field.objects[k].ra, field.objects[k].dec) / allowed[k]);
  }
  return worst;
}

// Right standards near a corner, rejected while wrong ones still bent the
// plate: with them gone the plate has no standard left there, and each
// lies off it by more than its uncertainty there explains, since the
// plate is off there itself. Such plates were handed on with the object
// in that corner 5.3" and 4.9" off (5.3 and 1.8 times the bound), and one
// with 6 wrong standards 8.8 times the bound off. The rejected right
// standards agree with each other and are taken back together, never a
// wrong one with them; the plates are then within the bound, or refused
// by the checks that follow.
TEST(GridfixVouching, RightStandardsThatAgreeWhereNoOtherChecksThePlateAreTakenBackTogether) {
  struct Case {
    int order, standards, wrong;
    double noise;
    int plate;
    std::vector<std::string> takenBack;
    const char* refusal;  // "": handed on
  };
  const Case cases[] = {
      {3, 29, 2, 0.02, 117, {"000048213049", "000048213140", "000048213147"}, ""},
      {2, 17, 3, 0.1, 12, {"000048213042", "000048213049"}, ""},
      {3,
       29,
       6,
       0.02,
       76,
       {"000048213070", "000048213147"},
       "A standard lies far off the plate of the others!"},
  };
  const std::string heading =
      "\r\nSet aside where no other standard checks the plate, and agreeing with each "
      "other:\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(TablePlateName(c.order, c.standards, c.wrong, c.plate));
    const syn::FieldSpec spec = TablePlate(c.order, c.standards, c.wrong, c.noise, true, c.plate);
    const syn::Field field = syn::MakeField(spec);
    velmora::testing::TempDrive drive;
    const auto r = RunOnField(drive, field, c.order);
    ASSERT_TRUE(Has(r.out, heading)) << r.out;
    // The lines of the group, up to the next passes: each standard's number
    // ends its line, and the wrong ones are numbered first.
    std::istringstream group(r.out.substr(r.out.find(heading) + heading.size()));
    std::string line;
    std::vector<std::string> taken;
    while (std::getline(group, line) && line.rfind("Taken back:     ", 0) == 0) {
      taken.push_back(line.substr(16, 12));
      EXPECT_GT(std::stoi(line.substr(line.find_last_of(' '))), c.wrong) << line;
    }
    EXPECT_EQ(taken, c.takenBack) << r.out;
    if (*c.refusal != 0) {
      ExpectRefused(drive, r, 8, c.refusal);
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_LE(WorstOverAllowed(drive.Read("img.mpc"), spec, field, c.order), 1.0) << r.out;
  }
}

// A right standard alone in its corner, whose offset lies within its floor
// on each axis but not in total (1.38" from the final plate, where the
// plate explains 1.33"): rejected, it left the plate resting on nothing
// there, and the object in that corner was handed on just beyond the
// bound (1.82" against 1.81"). Where no other standard checks the plate,
// the total is held to what both axes explain together, and the standard
// is kept.
TEST(GridfixVouching, ARightStandardAloneInItsCornerIsKeptWithinWhatBothAxesExplain) {
  const syn::FieldSpec spec = TablePlate(1, 9, 2, 0.1, false, 11);
  const syn::Field field = syn::MakeField(spec);
  velmora::testing::TempDrive drive;
  const auto r = RunOnField(drive, field, 1);
  EXPECT_TRUE(Has(r.out, "\r\nWithin errors:  000048213021  +0.57  -0.31   0.65   0.89\r\n"))
      << r.out;
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_LE(WorstOverAllowed(drive.Read("img.mpc"), spec, field, 1), 1.0) << r.out;
}

// After the passes have rejected most of many wrong standards, one left
// alone in its corner is all but fitted through and shows no residual of
// its own; the right standard near it, rejected because the plate bends
// to the wrong one, is what shows it, and the plate of the others without
// the wrong one explains it. Each of the two puts the other far off and
// nothing tells which is right: the plate is refused, where before it was
// handed on with an object 1.4 to 6 times farther off than the bound
// (Gridfix3 with 9 of 29 standards wrong, Gridfix2 with 3 of 17).
TEST(GridfixVouching, ARejectedStandardOnlyOneKeptStandardContradictsRefusesThePlate) {
  struct Case {
    int order, standards, wrong;
    bool axisOff;
    int plate;
    std::string rejected, kept;
  };
  const Case cases[] = {
      {3, 29, 9, false, 5, "000048213077", "000048213056"},
      {3, 29, 9, true, 19, "000048213063", "000048213049"},
      {2, 17, 3, false, 19, "000048213007", "000048213014"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Gridfix" + std::to_string(c.order) + ", " + std::to_string(c.standards) +
                 " standards, " + std::to_string(c.wrong) + " wrong, plate " +
                 std::to_string(c.plate));
    const syn::FieldSpec spec = TablePlate(c.order, c.standards, c.wrong, 0.1, c.axisOff, c.plate);
    const syn::Field field = syn::MakeField(spec);
    // The plate the passes leave puts an object beyond the bound.
    EXPECT_GT(PassesPlateOverAllowed(spec, field, c.order), 1.0);

    velmora::testing::TempDrive drive;
    drive.Write("img.ast", field.text);
    drive.Write("img.mpc", "an earlier run's\r\n");
    drive.Write("img.ast1", "an earlier run's\r\n");
    const auto r = RunProgram(Program(c.order), {"img.ast"}, kBlank);
    ExpectRefused(drive, r, 8, "A standard lies far off the plate of the others!");
    EXPECT_TRUE(Has(r.out, "\r\n ***PLATE: " + c.rejected + ", rejected, lies ")) << r.out;
    EXPECT_TRUE(Has(r.out, " standards without " + c.kept +
                               " explains it: the two contradict each other and nothing tells "
                               "which is right\r\n"))
        << r.out;
  }
}

// Plates whose passes lost the few right standards that held them near a
// corner (rejected while wrong ones near them still bent the plate): the
// passes' plate is then uncertain there by as much as it is off, so that
// its distance from the robust plate, which holds those standards, stayed
// within what both plates together explain, and the plate was handed on
// with an object up to 2.4 times farther off than the bound (Gridfix3,
// 38 standards with 8 wrong: 9.00" against 3.71"). The robust plate, the
// surer one there, puts the object beyond its own uncertainty from the
// passes' place: the passes start again from its standards, and the plate
// is either handed on within the bound or refused with its reason.
TEST(GridfixVouching, APlateThatLostItsStandardsNearACornerFollowsTheRobustPlate) {
  struct Case {
    int order, standards, wrong;
    double noise;
    bool axisOff;
    int plate;
    const char* object;  // where the robust plate is the surer one
    int status;          // 0: handed on within the bound
    const char* refusal;
  };
  const char* const contradicted = "A standard lies far off the plate of the others!";
  const Case cases[] = {
      {3, 38, 8, 0.1, true, 23, "obj2", 8, contradicted},
      {3, 29, 6, 0.1, true, 3, "obj1", 8, contradicted},
      {3, 76, 23, 0.1, true, 33, "obj4", 8, contradicted},
      {2, 17, 5, 0.1, false, 33, "obj2", 8, contradicted},
      {3, 29, 9, 0.02, true, 29, "obj1", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(TablePlateName(c.order, c.standards, c.wrong, c.plate));
    const syn::FieldSpec spec =
        TablePlate(c.order, c.standards, c.wrong, c.noise, c.axisOff, c.plate);
    const syn::Field field = syn::MakeField(spec);
    velmora::testing::TempDrive drive;
    const auto r = RunOnField(drive, field, c.order);
    EXPECT_TRUE(Has(r.out, std::string("\r\nRobust plate check: ") + c.object)) << r.out;
    EXPECT_TRUE(Has(r.out, " arcsec from its place on the robust plate; its uncertainty there is "))
        << r.out;
    EXPECT_TRUE(Has(r.out, " standards the robust plate takes back\r\n")) << r.out;
    if (c.status != 0) {
      ExpectRefused(drive, r, c.status, c.refusal);
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_LE(WorstOverAllowed(drive.Read("img.mpc"), spec, field, c.order), 1.0) << r.out;
  }
}

// Each object of the MPC file: its distance from the truth over the total
// uncertainty its record states (both axes together), the largest ratio.
double WorstOverStated(const std::string& mpc, const syn::Field& field) {
  double worst = 0;
  for (const RecordAgainstTruth& a : AgainstTruth(mpc, field)) {
    worst = std::max(worst, kArcsec * a.error / a.stated);
  }
  return worst;
}

// A wrong standard near a corner of the cubic or quadratic plate, with few
// others about it, that the plate bends through: its offset from the plate
// of the others lies within what explains it there, and no check tells it
// from a right one, yet it moves the object near it by 15 to 26". Such
// plates were handed on with that object 9 to 20 times farther off than
// the uncertainty its record stated (33.90" against 1.72"). The object's
// place rests on that one standard, and it is now stated as uncertain as
// the plate of the others leaves it there: the log names the object and
// the standard, and every object lies within three times its stated
// uncertainty. Right plates in the same position are still handed on
// within the bound, with the log naming the objects whose uncertainty is
// so widened, and none where no standard is unchecked.
TEST(GridfixVouching,
     AnObjectRestingOnAStandardNoOtherChecksIsStatedAsUncertainAsThePlateOfTheOthers) {
  struct Case {
    int order, standards, wrong, plate;
    const char* object;    // "": no object rests on an unchecked standard
    const char* standard;  // the wrong one it rests on, or a right one
  };
  const Case cases[] = {
      {3, 29, 6, 26, "obj1", "000048213014"},
      {3, 29, 6, 48, "obj4", "000048213007"},
      {3, 29, 9, 92, "obj1", "000048213056"},
      {3, 29, 2, 152, "obj4", "000048213007"},
      {2, 22, 7, 87, "obj3", "000048213007"},
      {3, 29, 0, 0, "obj2", "000048213049"},
      {3, 29, 0, 5, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(TablePlateName(c.order, c.standards, c.wrong, c.plate));
    const syn::FieldSpec spec = TablePlate(c.order, c.standards, c.wrong, 0.1, true, c.plate);
    const syn::Field field = syn::MakeField(spec);
    velmora::testing::TempDrive drive;
    const auto r = RunOnField(drive, field, c.order);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(Has(r.out, "***PLATE")) << r.out;
    const std::string mpc = drive.Read("img.mpc");
    EXPECT_LE(WorstOverStated(mpc, field), 3.0) << mpc;
    if (*c.object == 0) {
      EXPECT_FALSE(Has(r.out, "Unchecked standard:")) << r.out;
    } else {
      EXPECT_TRUE(Has(r.out, std::string("\r\nUnchecked standard: ") + c.object +
                                 std::string(12 - std::string(c.object).size(), ' ') +
                                 " rests on " + c.standard +
                                 ", which no other standard checks there: its uncertainty is "
                                 "that of the plate of the others, "))
          << r.out;
    }
    if (c.wrong == 0) {
      EXPECT_LE(WorstOverAllowed(mpc, spec, field, c.order), 1.0) << mpc;
    }
  }
}

// About 30 % wrong standards on the fewest checked (Gridfix3 at 19,
// Gridfix2 at 11): the passes can reject none of them, and the wrong ones,
// as many as the plate has terms to bend to them, halve their residuals,
// so that none lies beyond the passes' threshold or the plate of the
// others and the robust plate takes them back. Their plates scatter 10 to
// 20 times what the stated errors explain and were handed on with objects
// 2.3 to 7.8 times farther off than the bound. They are refused, saying how
// far the standards scatter and why none could be rejected. Right plates
// on the fewest checked whose last pass was not adopted, scattering as
// their measurements state, are handed on.
TEST(GridfixVouching, AScatterThePassesCouldNotRejectFromIsRefused) {
  struct Case {
    int order, standards, wrong;
    double noise;
    bool axisOff;
    int plate;
    const char* scatter;  // the first ***PLATE line's end; "": handed on
    const char* rejects;  // the second's start: what the passes would reject
  };
  const Case cases[] = {
      {3, 19, 6, 0.1, false, 20, "  16.9 times the 0.206",
       "none can be rejected to find which are off:"},
      {3, 19, 6, 0.1, false, 31, "   9.9 times the 0.305",
       "the passes would reject 2 of them, leaving 17;"},
      {3, 19, 6, 0.1, true, 47, "  19.1 times the 0.401",
       "the passes would reject 3 of them, leaving 16;"},
      {2, 11, 3, 0.1, true, 86, "  14.1 times the 0.299",
       "the passes would reject 2 of them, leaving 9;"},
      {3, 19, 0, 0.1, false, 34, "", ""},
      {2, 11, 0, 0.02, false, 23, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(TablePlateName(c.order, c.standards, c.wrong, c.plate));
    velmora::testing::TempDrive drive;
    const syn::FieldSpec spec =
        TablePlate(c.order, c.standards, c.wrong, c.noise, c.axisOff, c.plate);
    const syn::Field field = syn::MakeField(spec);
    const auto r = RunOnField(drive, field, c.order);
    if (*c.scatter == 0) {
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_TRUE(Has(r.out, "\r\nNot adopted: the pass would leave ")) << r.out;
      EXPECT_FALSE(Has(r.out, "***PLATE")) << r.out;
      EXPECT_LE(WorstOverAllowed(drive.Read("img.mpc"), spec, field, c.order), 1.0) << r.out;
      continue;
    }
    // The passes' plate, vouched for before, puts an object beyond the bound.
    EXPECT_GT(PassesPlateOverAllowed(spec, field, c.order), 1.0);
    ExpectRefused(drive, r, 5, "Too few standards to check the plate!");
    EXPECT_TRUE(Has(r.out, "\r\n ***PLATE: the " + std::to_string(c.standards) +
                               " standards of the final fit scatter "))
        << r.out;
    const BuildSettings build = SettingsForOrder(c.order);
    EXPECT_TRUE(Has(r.out, std::string(c.scatter) +
                               " arcsec the stated errors of most of them and the file's digits "
                               "explain (beyond  " +
                               (c.order == 3 ? "3.1" : "3.5") + ")\r\n ***PLATE: " + c.rejects +
                               " checking the plate's " + std::to_string(build.terms) +
                               " terms takes " + std::to_string(FewestStandardsToCheck(build)) +
                               " standards at least\r\n"))
        << r.out;
  }
}

// Standards that scatter about their plate far beyond what their own
// measurements state were not measured at the stars' places (as where
// every star is a trail the centroids measured as points): the plate is
// refused with how far, and how far beyond, also where a few of them state
// errors large enough to explain the scatter alone. Standards that scatter
// as their measurements state are reduced.
TEST(GridfixVouching, StandardsScatteringFarBeyondTheirErrorsAreRefused) {
  syn::FieldSpec spec = Chip(60, 0, 2.0, 2, 3);
  spec.statedError = 0.03;
  const std::string field = syn::MakeField(spec).text;
  for (const std::string& text : {field, WithSomeLargeStatedErrors(field, 8)}) {
    velmora::testing::TempDrive drive;
    drive.Write("img.ast", text);
    drive.Write("img.mpc", "an earlier run's\r\n");
    drive.Write("img.ast1", "an earlier run's\r\n");
    const auto refused = RunProgram(GRIDFIX1_PATH, {"img.ast"}, kBlank);
    ExpectRefused(drive, refused, 7, "Standards scatter far beyond their measurement errors!");
    EXPECT_TRUE(Has(refused.out, " standards of the final fit scatter ")) << refused.out;
    EXPECT_TRUE(Has(refused.out,
                    " arcsec the stated errors of most of them and the file's digits explain\r\n"))
        << refused.out;
  }

  velmora::testing::TempDrive drive;
  spec.statedError = -1;  // as the noise
  drive.Write("img.ast", syn::MakeField(spec).text);
  const auto reduced = RunProgram(GRIDFIX1_PATH, {"img.ast"}, kBlank);
  EXPECT_EQ(reduced.status, 0) << reduced.out;
}

TEST(GridfixVouching, APlateTheRobustPlateContradictsIsRefusedWhereItIsNoJudge) {
  struct Case {
    int order;
    syn::FieldSpec spec;
    int takenBack;
    std::string farthest;  // an object the two plates put apart
  };
  syn::FieldSpec quadratic = Field(15, 3, 37);
  quadratic.outlierArcsec = 5;
  quadratic.outlierMaxArcsec = 0;  // all to the north
  const Case cases[] = {{2, quadratic, 10, "obj2        "},
                        {3, Field(20, 4, 8), 16, "obj2        "}};
  for (const Case& c : cases) {
    SCOPED_TRACE("Gridfix" + std::to_string(c.order));
    ASSERT_GT(PassesErrorArcsec(c.spec, c.order), 7.0);
    velmora::testing::TempDrive drive;
    drive.Write("img.ast", syn::MakeField(c.spec).text);
    drive.Write("img.mpc", "an earlier run's\r\n");
    drive.Write("img.ast1", "an earlier run's\r\n");
    const auto r = RunProgram(Program(c.order), {"img.ast"}, kBlank);
    ExpectRefused(drive, r, 6, "Plate and robust plate disagree at the objects!");
    EXPECT_TRUE(Has(r.out, "\r\n ***PLATE: " + c.farthest + " lies ")) << r.out;
    EXPECT_TRUE(Has(r.out, " arcsec from its place on the robust plate; the scatter explains "))
        << r.out;
    const int spare = c.takenBack - SettingsForOrder(c.order).terms - 1;
    EXPECT_TRUE(
        Has(r.out, "\r\n ***PLATE: the robust plate takes back " + std::to_string(c.takenBack) +
                       " of " + std::to_string(c.spec.standards) +
                       " standards: " + std::to_string(spare) + " to spare, too few to check its " +
                       std::to_string(SettingsForOrder(c.order).terms) +
                       " terms and tell which plate is right\r\n"))
        << r.out;
  }
}

// Where the robust plate is no judge but agrees with the passes' plate at
// every object, the plate is reduced: a cubic plate of 20 right standards,
// with a robust plate that took back too few standards and others than the
// passes kept. With 4 of the 20 wrong, the passes that rejected them would
// leave 16, too few to check the cubic plate's terms: the plate that keeps
// them is refused, where before it was handed on after rejection had
// stripped it to 16.
TEST(GridfixVouching, APlateTheRobustPlateConfirmsIsReduced) {
  const syn::FieldSpec spec = Field(20, 0, 7);
  const test_support::Solved s = test_support::Solve(spec, 3, kBlank);
  ASSERT_FALSE(s.plate.robust.dependable);
  int kept = 0;
  for (const Standard& st : s.tables.standards) kept += s.plate.robust.takenBack[st.index];
  ASSERT_TRUE(kept != s.plate.robust.taken || kept != static_cast<int>(s.tables.standards.size()));
  EXPECT_LT(PassesErrorArcsec(spec, 3), 1.5);
  velmora::testing::TempDrive drive;
  drive.Write("img.ast", syn::MakeField(spec).text);
  const auto r = RunProgram(GRIDFIX3_PATH, {"img.ast"}, kBlank);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "STOP Processing complete\r\n");
  EXPECT_FALSE(Has(r.out, "***PLATE")) << r.out;
  EXPECT_EQ(drive.Read("img.mpc").size(), 3 * 148u);

  drive.Write("img.ast", syn::MakeField(Field(20, 4, 9)).text);
  drive.Write("img.mpc", "an earlier run's\r\n");
  drive.Write("img.ast1", "an earlier run's\r\n");
  ExpectRefused(drive, RunProgram(GRIDFIX3_PATH, {"img.ast"}, kBlank), 7,
                "Standards scatter far beyond their measurement errors!");
}

}  // namespace
