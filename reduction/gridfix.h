// Gridfix: plate reduction of one centroid result file. The program reads the
// measured catalogue stars (standards) and objects of an ".ast" file, solves
// the plate by least squares with rejection passes, and writes the MPC
// observation file and the next generation of its input.
//
// One source serves the three builds Gridfix1, Gridfix2 and Gridfix3, which
// differ only in the settings below.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/report_date.h"
#include "reduction/least_squares.h"
#include "reduction/robust_plate.h"
#include "reduction/spherical.h"
#include "reduction/term_scaling.h"

namespace velmora::reduction {

inline constexpr int kRecordWidth = 147;
// The longest input name the program takes.
inline constexpr std::size_t kArgumentLimit = 80;

struct BuildSettings {
  int order = 1;
  int terms = 2;              // regression terms per axis besides the constant
  int capacity = 5000;        // most standards, and separately most program objects
  int minStandards = 4;       // fewest standards an adopted rejection pass may leave
  bool skipExcellent = true;  // no rejection below 0.1 arcsec RMS
  std::string banner;
};

// The settings of Gridfix1, Gridfix2 or Gridfix3 (order 1, 2 or 3).
BuildSettings SettingsForOrder(int order);

struct OutputNames {
  std::string mpc;  // MPC observation file
  std::string ast;  // next generation of the astrometry result file
};

// The output names of an argument: "img.ast" gives "img.mpc" and "img.ast1",
// "img.ast1" gives "img.mpc" and "img.ast2". Nothing when the next generation
// would not be a usable file name (after ".ast9" the rule gives ':').
std::optional<OutputNames> OutputNamesFor(const std::string& argument);

// A catalogue star line of a result file: a running number in column 52 and
// a position in columns 15-40, or a '-' in column 4.
bool IsCatalogueStarLine(const std::string& line);

// The run ended through the error routine (the message of its code).
class GridfixError : public std::runtime_error {
 public:
  GridfixError(int code, std::int32_t status = 0, std::string text = {});
  int code() const { return code_; }
  std::int32_t status() const { return status_; }

 private:
  int code_;
  std::int32_t status_;
};

struct Standard {
  std::string line;  // 147 columns
  std::string id;
  double ra = 0, dec = 0, x = 0, y = 0;
  float flux = 0, mag = 0;
  std::int32_t number = 0;
  double xerr = 0, yerr = 0;  // the pixel uncertainties its measurement states
  double xi = 0, eta = 0;
  int index = 0;  // place among the standards as read
};

struct ProgramObject {
  std::string id;
  double x = 0, y = 0;
  float flux = 0, hw = 0, snr = 0;
  double xerr = 0, yerr = 0;
};

struct InputTables {
  std::vector<Standard> standards;
  std::vector<ProgramObject> objects;
  double ra0 = 0, dec0 = 0;
  bool axis = false, center = false;
  // The date of the EXPOSURE line, when the input has one.
  bool dated = false;
  std::int32_t year = 0, month = 0;
  double day = 0;
  std::string ast;  // lines of the next generation written so far (CR LF ends)
};

// Reads a whole result file (lines ended by LF or CR LF, the last one maybe
// without its end). Throws GridfixError.
InputTables ReadInput(const std::string& text, const BuildSettings& build, std::ostream& out);

// One answer line at a time from standard input. A line ends with LF, CR LF
// or a lone CR (the keyboard answer file holds carriage returns only).
class AnswerReader {
 public:
  explicit AnswerReader(std::istream& in) : in_(in) {}
  // Nothing at the end of input.
  std::optional<std::string> ReadLine();

 private:
  std::istream& in_;
  bool afterCr_ = false;
};

// The fits of xi and eta are made in the units of `scaling`; their
// coefficients in the terms of the normalised position are those printed
// and used for the image scale, the rotation and the uncertainties.
struct PlateSolution {
  RegressionFit xi, eta;
  TermScaling scaling;
  TermScaling::Coefficients xiTerms, etaTerms;
  float zeroPoint = 50.0f;
  // What the plate is checked against before any object is positioned on
  // it: every standard as read, projected about the tangent point, and the
  // robust plate of them.
  std::vector<Standard> standardsAsRead;
  RobustPlate robust;
  // The passes started again from the standards the robust plate takes
  // back, because the two plates put the objects apart.
  bool restartedFromRobust = false;
  bool endedByAnswer = false;  // the answer 'x' ended the last passes
  // The standards the last pass would have left when it was not adopted
  // for leaving too few to check the plate; -1 when it was adopted.
  int notAdoptedLeft = -1;
};

// Projection, fit and rejection passes, double-star marking and the standards'
// lines of the next generation. Throws GridfixError when the plate cannot be
// solved: too few standards, or a correlation matrix that cannot be
// inverted. A poor inverse is only reported, and the fit kept. Whether the
// plate can be vouched for is VouchForPlate's to say (plate_vouch.h).
PlateSolution SolvePlate(InputTables& tables, const BuildSettings& build, AnswerReader& answers,
                         std::ostream& out);

// A position on the plate solved: the fitted standard coordinates with their
// uncertainties and the sky position about the centre (ra not brought into
// 0..2pi).
struct FittedPosition {
  double xi = 0, sxi = 0, eta = 0, seta = 0, ra = 0, dec = 0;
};
FittedPosition PositionOf(const PlateSolution& plate, double ra0, double dec0, double x, double y,
                          RoutineStatus& err);

using common::NormalizeDate;
using common::ObservationDate;

struct MpcValues {
  std::string name;  // 12 characters
  ObservationDate date;
  PositionTexts position;  // 3 and 2 decimals
  std::optional<double> magnitude;
  float total[2] = {0, 0}, ast[2] = {0, 0}, obj[2] = {0, 0};
  float snrTerm = 0;
};

// The 146-column MPC observation record.
std::string MpcRecord(const MpcValues& values);

// The MPC records of every program object and the "Axis  " and "Center"
// lines of the next generation (appended to tables.ast).
std::string ProgramObjectOutput(InputTables& tables, const PlateSolution& plate, std::ostream& out);

// The whole program: argument handling, reading, solution, output. The
// result is the exit status: 0 for a complete run, that of the refusal for a
// plate refused (common/plate_refusals.h), 1 for any other error.
int RunGridfix(const BuildSettings& build, const std::vector<std::string>& args, std::istream& in,
               std::ostream& out, std::ostream& err);

}  // namespace velmora::reduction
