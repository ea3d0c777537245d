// The automatic star search (detection picture, mask cut against the local
// sky, minimum length search, shape filter) on frames with known faint
// stars, on a flat sky and on skies that rise across the frame.
#include "stars/star_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "stars/star_alignment.h"

namespace velmora::stars {
namespace {

constexpr int kSize = 512;
constexpr double kSky = 1000;       // a pixel's sky scatter is its square root
constexpr double kPsfSigma = 0.85;  // FWHM 2 pixels

struct KnownStar {
  double x, y, snr;
};

// The flux that gives a star this signal-to-noise ratio in the optimal
// aperture (4 pi sigma^2 pixels of sky).
double FluxForSnr(double snr) {
  const double skyVariance = 4 * M_PI * kPsfSigma * kPsfSigma * kSky;
  return (snr * snr + std::sqrt(std::pow(snr, 4) + 4 * snr * snr * skyVariance)) / 2;
}

struct Frame {
  image::FitsImage image;
  std::vector<KnownStar> stars;
};

// Stars of SNR 7 to 14 on a 24-pixel grid (some moved by a few pixels) on a
// sky of kSky at the centre that rises by `gradient` pixel scatters across
// the frame towards `angle` degrees; the display values are the pixels.
void MakeFrame(Frame& frame, double gradient, double angle, unsigned seed) {
  image::FitsImage& image = frame.image;
  image.width = image.height = kSize;
  image.AllocateBuffers();
  image.displayScale = 1;
  image.displayOffset = 0;
  image.maxLevel = 65535;
  image.minLevel = 0;
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> snr(7, 14), jitter(-3, 3);
  for (double y = 36; y < kSize - 36; y += 24) {
    for (double x = 36; x < kSize - 36; x += 24) {
      frame.stars.push_back({x + jitter(random), y + jitter(random), snr(random)});
    }
  }
  const double a = angle * M_PI / 180, c = std::cos(a), s = std::sin(a);
  const double extent = (std::fabs(c) + std::fabs(s)) * (kSize - 1);
  const double rise = gradient * std::sqrt(kSky);
  std::vector<double> model(static_cast<size_t>(kSize) * kSize);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double along = (x - 0.5 * (kSize - 1)) * c + (y - 0.5 * (kSize - 1)) * s;
      model[static_cast<size_t>(y) * kSize + x] = kSky + rise * along / extent;
    }
  }
  for (const KnownStar& star : frame.stars) {
    const double peak = FluxForSnr(star.snr) / (2 * M_PI * kPsfSigma * kPsfSigma);
    for (int y = static_cast<int>(star.y) - 5; y <= static_cast<int>(star.y) + 5; ++y) {
      for (int x = static_cast<int>(star.x) - 5; x <= static_cast<int>(star.x) + 5; ++x) {
        const double d2 = (x - star.x) * (x - star.x) + (y - star.y) * (y - star.y);
        model[static_cast<size_t>(y) * kSize + x] +=
            peak * std::exp(-d2 / (2 * kPsfSigma * kPsfSigma));
      }
    }
  }
  std::normal_distribution<double> gauss(0, 1);
  for (size_t i = 0; i < model.size(); ++i) {
    const double v = model[i] + std::sqrt(model[i]) * gauss(random);
    image.pixels[i] = static_cast<float>(std::round(std::clamp(v, 0.0, 65535.0)));
  }
  image.ScaleToDisplay();
  image.ComputeHistogramStats();
}

// The automatic star finding's sequence.
void Search(image::FitsImage& image, bool localBackground) {
  const int margin = (image.width + image.height) / 80;
  const float offset = DetectionLevelOffset(image, PrepareDetectionPicture(image));
  image.shapeFilterEnabled = 1;
  CutStarMask(image, 10, offset, localBackground);
  const MinimumLengthSearch search = SearchMinimumStarLength(image, margin, margin, 10, 1);
  if (search.keptLength > 0) RunStarFindingTrial(image, search.candidates, search.keptLength, 1);
}

struct Outcome {
  double completeness = 0;  // of the known stars, found within 1.5 pixels
  double falseShare = 0;    // of the found stars, with no known star within 1.5 pixels
};

Outcome Score(const Frame& frame) {
  const image::FitsImage& image = frame.image;
  const auto near = [](double x0, double y0, double x1, double y1) {
    return std::hypot(x0 - x1, y0 - y1) <= 1.5;
  };
  int found = 0;
  for (const KnownStar& star : frame.stars) {
    for (int k = 0; k < image.starCount; ++k) {
      if (near(star.x, star.y, image.starX[k], image.starY[k])) {
        ++found;
        break;
      }
    }
  }
  int spurious = 0;
  for (int k = 0; k < image.starCount; ++k) {
    bool known = false;
    for (const KnownStar& star : frame.stars)
      known = known || near(star.x, star.y, image.starX[k], image.starY[k]);
    spurious += !known;
  }
  Outcome outcome;
  outcome.completeness = static_cast<double>(found) / frame.stars.size();
  outcome.falseShare = image.starCount > 0 ? static_cast<double>(spurious) / image.starCount : 0;
  return outcome;
}

// A sky that rises across the frame, gently or as under the moon, in any
// direction, costs no faint star and brings no false one: the mask is cut
// at the same height above the sky where the sky is bright and where it is
// dark. The finer cells of "Optimize Background" do as well.
TEST(StarSearchOnASlopingSky, FindsTheFaintStarsWhereverTheyStand) {
  struct Case {
    double gradient, angle;  // pixel sky scatters across the frame; degrees
    bool localBackground;
  };
  for (const Case& c :
       {Case{0, 0, false}, Case{4, 0, false}, Case{4, 90, false}, Case{4, 30, false},
        Case{4, 200, true}, Case{40, 120, false}, Case{40, 45, true}}) {
    SCOPED_TRACE(::testing::Message() << c.gradient << " sigma towards " << c.angle
                                      << (c.localBackground ? ", finer cells" : ""));
    Frame frame;
    MakeFrame(frame, c.gradient, c.angle, 17);
    Search(frame.image, c.localBackground);
    const Outcome outcome = Score(frame);
    // About 80 % of such stars stand out of a flat sky's noise.
    EXPECT_GE(outcome.completeness, 0.75);
    EXPECT_LT(outcome.falseShare, 0.05);
  }
}

// Where the sky is flat the cut stands where the frame's level puts it, and
// stars on the bright side of a steep slope are measured as wide as those
// on its dark side: the width walks stop at the local level too.
TEST(StarSearchOnASlopingSky, CutsAtTheFramesLevelOnAFlatSkyAndMeasuresWidthsAlike) {
  Frame flat;
  MakeFrame(flat, 0, 0, 5);
  Search(flat.image, false);
  const image::FitsImage& image = flat.image;
  ASSERT_FALSE(image.starMaskLevels.Empty());
  const double scatter = std::sqrt(kSky) * 0.375;  // the detection picture's
  for (int y : {20, 256, 490}) {
    for (int x : {20, 256, 490}) {
      EXPECT_NEAR(image.starMaskLevels.At(x, y), image.starMaskLevel, 0.3 * scatter);
    }
  }

  Frame steep;
  MakeFrame(steep, 40, 0, 9);
  Search(steep.image, false);
  double width[2] = {0, 0};
  int count[2] = {0, 0};
  for (int k = 0; k < steep.image.starCount; ++k) {
    const int side = steep.image.starX[k] > kSize / 2;
    width[side] += steep.image.starWidth[k];
    ++count[side];
  }
  ASSERT_GT(count[0], 20);
  ASSERT_GT(count[1], 20);
  EXPECT_NEAR(width[0] / count[0], width[1] / count[1], 0.15 * width[1] / count[1]);
}

}  // namespace
}  // namespace velmora::stars
