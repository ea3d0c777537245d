// Position of a trailed moving object as the trail model fits it, on
// noise-free images of one object with a known centre, length and angle.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "centroid/columns.h"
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
  double tolerance;  // allowed position error, pixels
};

// The object line of the object list, measured in all 50 passes on its own,
// as Spotwell's first run does; returns the fitted position.
std::pair<double, double> FittedPosition(const ObjectCase& c, float aperture) {
  const int nx = 40, ny = 40;
  const double angle = -20.6, sigma = 0.8493;
  RunState state;
  state.fresh = true;
  state.image.naxis1 = nx;
  state.image.naxis2 = ny;
  state.image.bitpix = -32;
  state.image.gain = 1.5f;
  state.image.pixels = TrailedObject(nx, ny, 900, c.x, c.y, 1987, sigma, c.length, angle);
  state.image.badpixel.assign(state.image.pixels.size(), 0);
  LineEntry first;
  first.linetext = common::FitTo("img.fit", 147);
  state.lines.push_back(first);
  const ObjectRecord o{"VLM0001",
                       static_cast<float>(std::round(c.x * 100) / 100),
                       static_cast<float>(std::round(c.y * 100) / 100),
                       c.box_length,
                       4.0f,
                       static_cast<float>(angle)};
  LineEntry line;
  line.linetext = common::FitTo(FormatObjectLine(o, aperture), 147);
  line.xinput = o.x;
  line.yinput = o.y;
  state.lines.push_back(line);
  state.nlines = 2;
  state.pixel_mask_loaded = true;
  std::ostringstream out, err;
  RunMeasurementPasses(state, out, err);
  const std::string& text = state.lines[1].linetext;
  EXPECT_EQ(text[53], ' ') << "the fit moved away: " << text;
  return {ReadReal(text, 53, 61).value_or(-1), ReadReal(text, 62, 70).value_or(-1)};
}

// The sample night's object: 0.67 pixels of trail at -20.6 degrees, FWHM 2
// pixels. On a pixel centre or a pixel edge the image is symmetric about the
// object and the fit lands on it (to the 0.01 of the record); between them
// the flat-topped trail model, evaluated at the pixel centres, does not
// match a trailed Gaussian and its position depends on where the object
// falls within its pixel, by up to 0.03 pixels: well below the photon noise
// of such an object on a bright sky (Spotwell's SNR 11 to 14 on the sample
// night, about 0.07 pixels in each axis).
TEST(ObjectFit, ShortTrailIsFittedNearItsMidExposurePosition) {
  velmora::testing::TempDrive drive;  // the passes write "seeing.test"
  const ObjectCase cases[] = {
      {20.00, 19.00, 0.67, 4.7f, 0.006}, {20.50, 19.50, 0.67, 4.7f, 0.006},
      {20.10, 19.80, 0.67, 4.7f, 0.036}, {20.30, 19.20, 0.67, 4.7f, 0.036},
      {20.42, 19.64, 0.67, 4.7f, 0.036}, {20.25, 19.75, 3.00, 7.0f, 0.036},
  };
  for (const ObjectCase& c : cases) {
    for (float aperture : {2.0f, 4.0f}) {
      const auto [x, y] = FittedPosition(c, aperture);
      EXPECT_NEAR(x, c.x, c.tolerance) << c.x << "," << c.y << " aperture " << aperture;
      EXPECT_NEAR(y, c.y, c.tolerance) << c.x << "," << c.y << " aperture " << aperture;
    }
  }
}

}  // namespace
}  // namespace velmora::spotwell
