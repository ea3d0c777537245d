// Position of a trailed moving object as the trail model fits it, on
// noise-free images of one object with a known centre, length and angle.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "centroid/columns.h"
#include "centroid/fit_models.h"
#include "centroid/measure.h"
#include "centroid/setup_input.h"
#include "temp_drive.h"

namespace velmora::spotwell {
namespace {

// The light of a Gaussian (sigma in pixels) moving uniformly from
// centre - length/2 to centre + length/2 along angle during the exposure,
// integrated over each pixel (pixel i covers i - 0.5 .. i + 0.5), on a flat
// sky. No noise.
std::vector<float> TrailedObject(int nx, int ny, double sky, double x, double y, double flux,
                                 double sigma, double length, double angle_deg) {
  std::vector<double> image(static_cast<size_t>(nx) * ny, sky);
  const int samples = 200;
  const double ca = std::cos(angle_deg * M_PI / 180), sa = std::sin(angle_deg * M_PI / 180);
  const double k = 1.0 / (sigma * std::sqrt(2.0));
  auto share = [&](int i, double c) {
    return 0.5 * (std::erf((i + 0.5 - c) * k) - std::erf((i - 0.5 - c) * k));
  };
  for (int s = 0; s < samples; ++s) {
    const double t = ((s + 0.5) / samples - 0.5) * length;
    const double cx = x + t * ca, cy = y + t * sa;
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i)
        image[static_cast<size_t>(j) * nx + i] += flux / samples * share(i, cx) * share(j, cy);
  }
  return std::vector<float>(image.begin(), image.end());
}

struct ObjectCase {
  double x, y;       // true centre at mid-exposure
  double length;     // true trail length
  float box_length;  // the object list's box: trail plus twice the FWHM
};

// The object lines of the object list at the given apertures, 0.6 and -0.4
// pixels off in x and y, measured together in all 50 passes on a frame of
// nx x ny pixels, as Spotwell's first run does; returns the line texts in
// aperture order.
std::vector<std::string> MeasuredObjectLines(const ObjectCase& c,
                                             const std::vector<float>& apertures, double angle,
                                             double sigma, int nx = 40, int ny = 40) {
  RunState state;
  state.fresh = true;
  state.image.naxis1 = nx;
  state.image.naxis2 = ny;
  state.image.bitpix = -32;
  state.image.gain = 1.5f;
  state.image.pixels = TrailedObject(nx, ny, 900, c.x, c.y, 1987, sigma, c.length, angle);
  LineEntry first;
  first.linetext = common::FitTo("img.fit", 147);
  state.lines.push_back(first);
  const ObjectRecord o{"VLM0001",
                       static_cast<float>(std::round(c.x * 100) / 100 + 0.6),
                       static_cast<float>(std::round(c.y * 100) / 100 - 0.4),
                       c.box_length,
                       4.0f,
                       static_cast<float>(angle)};
  for (float aperture : apertures) {
    LineEntry line;
    line.linetext = common::FitTo(FormatObjectLine(o, aperture), 147);
    line.xinput = o.x;
    line.yinput = o.y;
    state.lines.push_back(line);
  }
  state.nlines = static_cast<int>(state.lines.size());
  state.pixel_mask_loaded = true;
  std::ostringstream out, err;
  RunMeasurementPasses(state, out, err);
  std::vector<std::string> texts;
  for (size_t k = 1; k < state.lines.size(); ++k) texts.push_back(state.lines[k].linetext);
  return texts;
}

// The fitted positions of those lines, none of which may have moved away.
std::vector<std::pair<double, double>> FittedPositions(const ObjectCase& c,
                                                       const std::vector<float>& apertures,
                                                       double angle = -20.6,
                                                       double sigma = 0.8493) {
  std::vector<std::pair<double, double>> positions;
  for (const std::string& text : MeasuredObjectLines(c, apertures, angle, sigma)) {
    EXPECT_EQ(text[53], ' ') << "the fit moved away: " << text;
    positions.emplace_back(ReadReal(text, 53, 61).value_or(-1),
                           ReadReal(text, 62, 70).value_or(-1));
  }
  return positions;
}

// The sample night's object: 0.67 pixels of trail at -20.6 degrees, FWHM 2
// pixels, given by the object list 0.6 and 0.4 pixels off, and a short
// trail of 3 pixels. The model, a segment blurred by the Gaussian, is
// evaluated at pixel centres where the image is integrated over each pixel;
// whatever the object's place within its pixel the fit lands within 0.01
// pixels of it, well below the photon noise of such an object.
TEST(ObjectFit, ShortTrailIsFittedNearItsMidExposurePosition) {
  velmora::testing::TempDrive drive;  // the passes write "seeing.test"
  const ObjectCase cases[] = {
      {20.00, 19.00, 0.67, 4.7f}, {20.50, 19.50, 0.67, 4.7f}, {20.10, 19.80, 0.67, 4.7f},
      {20.30, 19.20, 0.67, 4.7f}, {20.42, 19.64, 0.67, 4.7f}, {20.25, 19.75, 3.00, 7.0f},
  };
  for (const ObjectCase& c : cases) {
    for (const auto& [x, y] : FittedPositions(c, {2.0f, 4.0f})) {
      EXPECT_NEAR(x, c.x, 0.012) << c.x << "," << c.y;
      EXPECT_NEAR(y, c.y, 0.012) << c.x << "," << c.y;
    }
  }
}

// Short bright trails: every aperture of the object list's range finds the
// one position (aperture variants once split along the trail), at any
// direction, width and place within the pixel.
TEST(ObjectFit, AperturesOfAShortTrailAgreeOnItsPosition) {
  velmora::testing::TempDrive drive;
  for (double length : {4.0, 8.0})
    for (double angle : {-20.6, 75.0})
      for (double sigma : {0.85, 1.3})
        for (auto [x, y] : {std::pair{20.3, 19.7}, std::pair{20.45, 19.15}}) {
          // The box: the trail and twice the FWHM.
          const ObjectCase c{x, y, length, static_cast<float>(length + 2 * 2.3548 * sigma)};
          for (const auto& [fx, fy] : FittedPositions(c, {2.0f, 4.0f, 6.0f}, angle, sigma)) {
            EXPECT_LT(std::hypot(fx - x, fy - y), 0.015)
                << "length " << length << " angle " << angle << " sigma " << sigma << " at " << x
                << "," << y << ": " << fx << "," << fy;
          }
        }
}

// A trail that the frame cuts cannot be fitted right: the fit follows the
// part the frame shows, its centre moved along the trail. Whichever edge it
// runs to, every line is rejected with the edge text, or measured where the
// trail is; a trail that ends inside the frame by a few pixels is measured.
TEST(ObjectFit, ATrailTheFrameCutsIsRejectedAtTheEdgeOrMeasuredRight) {
  velmora::testing::TempDrive drive;
  const int nx = 60, ny = 50;
  const double length = 16.0, sigma = 0.8493;
  struct Edge {
    const char* name;
    double angle;  // the trail's far end points to the edge
  };
  const Edge edges[] = {{"right", 0.0},   {"left", 180.0},     {"top", 90.0},
                        {"bottom", -90.0}, {"top right", 35.0}, {"bottom left", -145.0}};
  for (const Edge& edge : edges) {
    const double c = std::cos(edge.angle * M_PI / 180), s = std::sin(edge.angle * M_PI / 180);
    // Inside by: how far the trail's far end lies inside the frame's last
    // pixel centres along the axis it runs to (negative: past them).
    for (double inside : {-4.0, -1.0, 0.0, 3.0}) {
      double x = 30.3, y = 25.2;
      if (std::fabs(c) >= std::fabs(s)) {
        const double last = c > 0 ? nx - 1 - inside : inside;
        x = last - 0.5 * length * c;
      } else {
        const double last = s > 0 ? ny - 1 - inside : inside;
        y = last - 0.5 * length * s;
      }
      const ObjectCase trail{x, y, length, static_cast<float>(length + 2 * 2.3548 * sigma)};
      int measured = 0;
      for (const std::string& text :
           MeasuredObjectLines(trail, {2.0f, 3.0f, 4.0f}, edge.angle, sigma, nx, ny)) {
        const std::string what = std::string(edge.name) + " edge, far end " +
                                 std::to_string(inside) + " inside: " + text;
        if (IsRejected(text)) {
          EXPECT_EQ(Columns(text, 13, 52), common::FitTo(kBeyondArray, 40)) << what;
          continue;
        }
        ++measured;
        const double fx = ReadReal(text, 53, 61).value_or(-1);
        const double fy = ReadReal(text, 62, 70).value_or(-1);
        EXPECT_LT(std::hypot(fx - x, fy - y), 0.05) << what;
      }
      if (inside < 0) {
        EXPECT_EQ(measured, 0) << edge.name << " edge, " << inside;
      } else if (inside > 2) {
        EXPECT_EQ(measured, 3) << edge.name << " edge, " << inside;
      }
    }
  }
}

}  // namespace
}  // namespace velmora::spotwell
