// Which plates Gridfix vouches for, on a 2048 x 2048 chip at 2 to 6"/px
// (one scale per plate in turn): for each build, number of standards (from
// the fewest whose plate it checks to four times as many), number of wrong
// ones (0, 1, 2, about 20 % and 30 %, off by 2 to 6 pixels in any
// direction), pixel noise 0.02 and 0.1, the optical axis on the chip and
// 1.5 degrees off it, how many plates it refuses, how many it hands on
// right and how many wrong. Objects lie at the four corners, inside the
// chip and at its centre (the camera object); a plate is handed on wrong
// when any of them is farther from the truth than 1" or 3 times what the
// noise explains for a plate fitted to the right standards, whichever is
// larger; in brackets, how many of those the least squares plate of the
// right standards itself puts beyond that bound. Two more columns: the
// plates handed on whose final fit rests on
// fewer standards than the fewest Gridfix checks, and the smallest ratio,
// over the plates handed on, of the uncertainty the MPC record states at
// the plate's worst object (both total columns together) to its true error.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "common/fixed_field.h"
#include "reduction/bench/allowed_error.h"
#include "reduction/bench/synthetic_plate.h"
#include "reduction/gridfix.h"
#include "reduction/plate_vouch.h"

using namespace velmora::reduction;
namespace syn = velmora::reduction::synthetic;

namespace {

constexpr double kArcsecPerRadian = 180.0 * 3600 / std::numbers::pi;
constexpr double kChip = 2048;

enum class Outcome { Refused, Right, Wrong };

struct Plate {
  Outcome outcome = Outcome::Refused;
  bool rightPlateMisses = false;  // the right standards' own plate puts an object beyond the bound
  bool fewerThanChecked = false;  // the final fit rests on fewer than the fewest checked
  double statedOverError = 0;     // at the object farthest from the truth
};

// The total uncertainties of an MPC record (columns 81-86 and 87-92), both
// axes together, arcsec; asterisks count as 100.
double StatedUncertainty(const std::string& record) {
  const auto ra = velmora::common::ReadReal(record, 81, 86);
  const auto dec = velmora::common::ReadReal(record, 87, 92);
  return std::hypot(ra.value_or(100), dec.value_or(100));
}

Plate Reduce(const syn::FieldSpec& spec, int order) {
  const syn::Field field = syn::MakeField(spec);
  const BuildSettings build = SettingsForOrder(order);
  std::ostringstream out;
  std::istringstream answers("");
  AnswerReader reader(answers);
  Plate r;
  InputTables t = ReadInput(field.text, build, out);
  const std::vector<double> allowed = syn::AllowedErrors(spec, field, order);
  const std::vector<double> rightPlate = syn::RightPlateErrors(spec, field, order);
  for (std::size_t k = 0; k < allowed.size() && k < rightPlate.size(); ++k) {
    if (!(rightPlate[k] <= allowed[k])) r.rightPlateMisses = true;
  }
  std::string mpc;
  PlateSolution plate;
  try {
    plate = SolvePlate(t, build, reader, out);
    VouchForPlate(t, plate, build, out);
    mpc = ProgramObjectOutput(t, plate, out);
  } catch (const GridfixError&) {
    return r;
  }
  r.fewerThanChecked = static_cast<int>(t.standards.size()) < FewestStandardsToCheck(build);
  std::ostringstream quiet;
  RoutineStatus err{0, &quiet};
  r.outcome = Outcome::Right;
  double worst = -1;
  std::istringstream records(mpc);
  std::string record;
  for (std::size_t k = 0; k < t.objects.size() && std::getline(records, record); ++k) {
    const ProgramObject& o = t.objects[k];
    const FittedPosition f = PositionOf(plate, t.ra0, t.dec0, o.x, o.y, err);
    const double error =
        GreatCircleDistance(f.ra, f.dec, field.objects[k].ra, field.objects[k].dec);
    if (!(error <= allowed[k])) r.outcome = Outcome::Wrong;
    if (error > worst) {
      worst = error;
      r.statedOverError = StatedUncertainty(record) / std::max(kArcsecPerRadian * error, 1e-9);
    }
  }
  return r;
}

struct Cell {
  int count[3] = {};  // refused, right, wrong
  int wrongOnTheRightPlateToo = 0;  // handed on wrong, and so is the right standards' plate
  int rightPlateMisses = 0;
  int fewer = 0;
  double smallestRatio = -1;
  void Add(const Plate& p) {
    ++count[static_cast<int>(p.outcome)];
    rightPlateMisses += p.rightPlateMisses;
    wrongOnTheRightPlateToo += p.outcome == Outcome::Wrong && p.rightPlateMisses;
    if (p.outcome == Outcome::Refused) return;
    fewer += p.fewerThanChecked;
    if (smallestRatio < 0 || p.statedOverError < smallestRatio) smallestRatio = p.statedOverError;
  }
};

struct AxisCase {
  const char* name;
  double x, y;  // the optical axis's pixel
};

}  // namespace

int main(int argc, char** argv) {
  const int plates = argc > 1 ? std::atoi(argv[1]) : 40;
  const int onlyOrder = argc > 2 ? std::atoi(argv[2]) : 0;
  std::printf(
      "Plates refused / handed on right / handed on wrong (of which the least squares plate of\n"
      "the right standards misses the bound too), then the plates handed on whose\n"
      "final fit rests on fewer standards than the fewest checked, and the smallest ratio of\n"
      "stated uncertainty to true error at the worst object; %d plates a cell, 2048-pixel\n"
      "chip at 2-6\"/px, wrong standards 2-6 px off in any direction; wrong: an object\n"
      "beyond max(1\", 3 x what the noise explains for the right standards' plate)\n\n",
      plates);
  const AxisCase axes[] = {{"axis on the chip", kChip / 2, kChip / 2},
                           {"axis 1.5 deg off the chip", -1500, kChip / 2}};
  // Totals for the summary: plates handed on wrong and handed on, in the
  // cells with at most 2 wrong standards and in the others; plates refused
  // and reduced with no wrong standard, at the fewest checked and from 1.5
  // times as many.
  int wrongFew = 0, handedFew = 0, wrongMany = 0, handedMany = 0, worstManyCell = 0;
  // Plates handed on wrong where the right standards' own plate misses the
  // bound too, and all plates where it misses (the bound's own chance).
  int wrongFewRightToo = 0, wrongManyRightToo = 0, rightPlateMisses = 0, allPlates = 0;
  int refusedAtFewest = 0, cleanAtFewest = 0, refusedAbove = 0, cleanAbove = 0;
  double smallestRatio = -1;
  for (int order = 1; order <= 3; ++order) {
    if (onlyOrder != 0 && order != onlyOrder) continue;
    const int fewest = FewestStandardsToCheck(SettingsForOrder(order));
    const int counts[] = {fewest, (3 * fewest + 1) / 2, 2 * fewest, 3 * fewest, 4 * fewest};
    for (double noise : {0.02, 0.1}) {
      for (const AxisCase& axis : axes) {
        std::printf("Gridfix%d, noise %.2f px, %s\n%-6s", order, noise, axis.name, "stars");
        for (const char* head : {"0 wrong", "1 wrong", "2 wrong", "~20 % wrong", "~30 % wrong"}) {
          std::printf("  %-22s", head);
        }
        std::printf("\n");
        for (int n : counts) {
          std::printf("%-6d", n);
          const int wrongCounts[] = {0, 1, 2, static_cast<int>(std::lround(0.2 * n)),
                                     static_cast<int>(std::lround(0.3 * n))};
          for (int w = 0; w < 5; ++w) {
            const int wrong = wrongCounts[w];
            Cell cell;
            for (int k = 0; k < plates; ++k) {
              syn::FieldSpec spec;
              spec.width = spec.height = kChip;
              spec.standards = n;
              spec.noise = noise;
              spec.plate.scale = 2 + k % 5;
              spec.plate.axisX = axis.x;
              spec.plate.axisY = axis.y;
              spec.outliers = wrong;
              spec.outlierArcsec = 2 * spec.plate.scale;
              spec.outlierMaxArcsec = 6 * spec.plate.scale;
              spec.objects = {{20, 20},     {2028, 20},  {20, 2028},
                              {2028, 2028}, {1324, 624}, {kChip / 2, kChip / 2}};
              spec.objectNames = {"obj1", "obj2", "obj3", "obj4", "obj5", "camera"};
              spec.seed = 7919 * order + 104729 * n + 613 * wrong + 31 * (noise > 0.05) +
                          17 * (axis.x < 0) + 1009 * k + 1;
              cell.Add(Reduce(spec, order));
            }
            const int handed = cell.count[1] + cell.count[2];
            rightPlateMisses += cell.rightPlateMisses;
            allPlates += plates;
            if (w < 3) {
              wrongFewRightToo += cell.wrongOnTheRightPlateToo;
              wrongFew += cell.count[2];
              handedFew += handed;
            } else {
              wrongManyRightToo += cell.wrongOnTheRightPlateToo;
              wrongMany += cell.count[2];
              handedMany += handed;
              worstManyCell = std::max(worstManyCell, cell.count[2]);
            }
            if (w == 0) {
              (n == fewest ? refusedAtFewest : refusedAbove) += cell.count[0];
              (n == fewest ? cleanAtFewest : cleanAbove) += plates;
            }
            if (cell.smallestRatio >= 0 &&
                (smallestRatio < 0 || cell.smallestRatio < smallestRatio)) {
              smallestRatio = cell.smallestRatio;
            }
            char text[64];
            std::snprintf(text, sizeof text, "%2d/%2d/%2d(%d) %2d %5.2f", cell.count[0],
                          cell.count[1], cell.count[2], cell.wrongOnTheRightPlateToo, cell.fewer,
                          std::max(cell.smallestRatio, 0.0));
            std::printf("  %-22s", text);
          }
          std::printf("\n");
        }
        std::printf("\n");
      }
    }
  }
  std::printf(
      "Cells with at most 2 wrong standards: %d of %d plates handed on wrong (%d where the right "
      "standards' own plate misses too)\n",
      wrongFew, handedFew, wrongFewRightToo);
  std::printf(
      "Cells with about 20 and 30 %% wrong: %d of %d plates handed on wrong (%.1f %%), at most %d "
      "in a cell (%d where the right standards' own plate misses too)\n",
      wrongMany, handedMany, 100.0 * wrongMany / std::max(handedMany, 1), worstManyCell,
      wrongManyRightToo);
  std::printf(
      "The least squares plate of the right standards misses the bound on %d of %d plates\n",
      rightPlateMisses, allPlates);
  std::printf(
      "No wrong standard: %d of %d plates refused at the fewest checked, %d of %d from 1.5 "
      "times as many\n",
      refusedAtFewest, cleanAtFewest, refusedAbove, cleanAbove);
  std::printf("Smallest ratio of stated uncertainty to true error: %.2f\n",
              std::max(smallestRatio, 0.0));
  return 0;
}
