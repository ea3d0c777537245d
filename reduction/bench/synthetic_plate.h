// Synthetic centroid result files with a known plate, for the tests and the
// accuracy benchmark of the plate reduction. The truth is a gnomonic
// projection about a chosen centre and a polynomial from normalised pixel
// positions (about the pixel of the optical axis) to standard coordinates, with optional
// measurement noise and planted outliers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::reduction::synthetic {

struct PlateTruth {
  double ra0 = 1.0, dec0 = 0.3;  // centre, radians
  double scale = 1.0;            // arcsec per pixel
  double rotation = 0.2;         // radians
  double quadratic = 0;          // size of the second-order terms, arcsec at the field edge
  double cubic = 0;              // size of the third-order terms, arcsec at the field edge
  // The pixel of the optical axis, the tangent point at ra0, dec0; off the
  // frame for a mosaic chip or an off-axis camera. The AXIS line states it.
  double axisX = 2048, axisY = 2048;
  bool mirrored = false;  // columns counted the other way: east towards lower columns
};

// One object off the centre.
std::vector<std::pair<double, double>> DefaultObjects();

struct FieldSpec {
  PlateTruth plate;
  double width = 4096, height = 4096;  // the frame: standards lie 40 pixels or more inside it
  int standards = 200;
  double noise = 0;  // pixel noise of every measured position (sigma)
  // The pixel uncertainty the standards' lines state; negative: the noise.
  double statedError = -1;
  int outliers = 0;  // standards whose catalogue position is off by outlierArcsec
  double outlierArcsec = 5;
  // Outliers off in random directions by outlierArcsec up to this many
  // arcseconds; 0: all off by outlierArcsec to the north.
  double outlierMaxArcsec = 0;
  bool gaiaNames = true;  // digit names, else "---"-style names with '-' in column 4
  std::uint32_t seed = 1;
  std::vector<std::pair<double, double>> objects = DefaultObjects();  // true pixel positions
  std::vector<std::string> objectNames;  // "obj1", "obj2" ... where not given
  // The AXIS line this far (arcminutes) from the true axis, as a header's
  // wrong pointing puts it; 0: the true axis.
  double pointingErrorArcmin = 0;
};

struct Sky {
  double ra = 0, dec = 0;  // radians
};

// The true sky position of a pixel position.
Sky TruePosition(const PlateTruth& plate, double x, double y);

struct Field {
  std::string text;          // the result file, CR LF lines
  std::vector<Sky> objects;  // true positions of the objects, in order
};

Field MakeField(const FieldSpec& spec);

// Texts of a position in the file's columns: "hh mm ss.sss" and the sign
// with "dd mm ss.ss", rounded.
std::string RaText(double ra);
std::string DecText(double dec);

// A measured line of the result file (147 columns).
struct LineValues {
  std::string name;
  bool catalogue = true;  // with position, magnitude and number
  double ra = 0, dec = 0, mag = 12;
  bool pair = false;
  int number = 1;
  double x = 0, y = 0, flux = 10000, width = 3, snr = 50, xerr = 0.05, yerr = 0.05;
};
std::string ResultLine(const LineValues& v);

// "EXPOSURE" line for a date and an exposure time.
std::string ExposureLine(int year, int month, int day, int hour, int minute, double seconds,
                         double exposure);
// "AXIS" or "CENTER" line.
std::string PositionLine(const std::string& key, double ra, double dec);

}  // namespace velmora::reduction::synthetic
