#include "tools/skygen/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "tools/skygen/field.h"
#include "tools/skygen/sky.h"

namespace velmora::skygen {
namespace {

// Fraction of a Gaussian centred at c that falls on pixels 0 .. size-1
// (pixel i covers i - 0.5 .. i + 0.5).
double InsideFraction(double c, double sigma, int size) {
  auto phi = [&](double t) { return 0.5 * std::erfc(-t / (sigma * std::sqrt(2.0))); };
  return phi(size - 0.5 - c) - phi(-0.5 - c);
}

double Sum(const Image& image) {
  return std::accumulate(image.pixels.begin(), image.pixels.end(), 0.0);
}

TEST(Render, GaussianPixelsSumToTheFluxThatFallsOnTheImage) {
  struct Case {
    double x, y, sigma, flux;
  };
  const Case cases[] = {
      {50.0, 40.0, 0.85, 1000.0}, {50.37, 40.81, 1.7, 2.5e6}, {12.5, 70.5, 3.0, 1.0},
      {0.2, 40.0, 0.85, 5000.0},  {99.4, 79.9, 2.0, 5000.0},  {-3.0, -2.0, 1.0, 5000.0},
      {-40.0, 40.0, 1.0, 5000.0},
  };
  for (const Case& c : cases) {
    Image image{100, 80, std::vector<double>(8000, 0.0)};
    AddGaussian(image, c.x, c.y, c.sigma, c.flux);
    double expected = c.flux * InsideFraction(c.x, c.sigma, 100) * InsideFraction(c.y, c.sigma, 80);
    EXPECT_NEAR(Sum(image), expected, 1e-10 * c.flux + 1e-12) << c.x << "," << c.y;
  }
}

TEST(Render, GaussianIsCentredWhereItIsPut) {
  Image image{64, 64, std::vector<double>(64 * 64, 0.0)};
  AddGaussian(image, 30.3, 20.8, 1.2, 1.0e4);
  double sx = 0, sy = 0, s = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      sx += x * image.at(x, y), sy += y * image.at(x, y), s += image.at(x, y);
    }
  }
  EXPECT_NEAR(sx / s, 30.3, 1e-9);
  EXPECT_NEAR(sy / s, 20.8, 1e-9);
}

const char* kField = R"(
name r
seed 99
centre 150.0 -20.0
scale 1.2
rotation 10
size 200 150
fwhm 2.4
sky 1000
bias 100
gain 2
read_noise 10
zero_point 21
exposure 120
start 2025-01-02T03:04:05.678
frames 2
interval 300
stars 60
magnitudes 12 18
margin 15
bright_star 8.5
hot_pixels 4
star_trail 6 30
object B 150.0 -20.0 3.0 90 15
)";

TEST(Render, ModelHoldsTheSkyAndTheRequestedFluxes) {
  FieldDescription field = ParseFieldDescription(kField);
  Sky sky = BuildSky(field);
  std::vector<Source> sources = PlaceSources(field, sky, sky.frames[0]);
  Image model = RenderModel(field, sources);
  double sigma = field.fwhm / field.scale / 2.3548200450309493;
  double expected = field.sky * field.width * field.height;
  double requested = 0;
  for (const Source& source : sources) {
    EXPECT_NEAR(source.flux, field.exposure * std::pow(10.0, -0.4 * (source.magnitude - 21)),
                1e-9 * source.flux);
    for (const auto& [x, y] : source.path) {
      expected += source.flux / source.path.size() * InsideFraction(x, sigma, field.width) *
                  InsideFraction(y, sigma, field.height);
    }
    requested += source.flux;
  }
  EXPECT_NEAR(Sum(model), expected, 1e-9 * expected);
  EXPECT_LT(expected - field.sky * field.width * field.height, requested);  // some fall outside

  // Trails: 6 pixels at 30 degrees for the stars, the object's own motion
  // (3 arcseconds per minute to the east for 2 minutes: 5 pixels).
  for (const Source& source : sources) {
    double length = std::hypot(source.endX - source.startX, source.endY - source.startY);
    if (source.kind == Source::Kind::kStar) {
      EXPECT_NEAR(length, 6.0, 1e-9);
      EXPECT_NEAR(std::atan2(source.endY - source.startY, source.endX - source.startX) / kRadPerDeg,
                  30.0, 1e-9);
      EXPECT_NEAR(0.5 * (source.startX + source.endX), source.x, 1e-9);
    } else {
      EXPECT_NEAR(length, 5.0, 0.01);
    }
  }
}

// A sky gradient is a plane through the frame's centre that rises by the
// given amount from corner to corner along its direction.
TEST(Render, SkyGradientRisesAcrossTheFrame) {
  FieldDescription field = ParseFieldDescription(std::string(kField) + "sky_gradient 120 90\n");
  field.stars = 0;
  field.objects.clear();
  std::vector<Source> none;
  Image model = RenderModel(field, none);
  const double low = model.at(0, 0), high = model.at(0, field.height - 1);
  EXPECT_NEAR(high - low, 120.0, 1e-9);
  EXPECT_NEAR(model.at(field.width - 1, field.height - 1), high, 1e-9);
  EXPECT_NEAR(0.5 * (low + high), field.sky, 1e-9);
  EXPECT_DOUBLE_EQ(field.SkyAt(3, 0), low);

  field = ParseFieldDescription(std::string(kField) + "sky_gradient 100 45\n");
  EXPECT_NEAR(field.SkyAt(field.width - 1, field.height - 1) - field.SkyAt(0, 0), 100.0, 1e-9);
}

// The truth tables give a moving object's position at the middle of the
// exposure: the light the model spreads along its path must be centred
// there, and the path must run from the start to the end position.
TEST(Render, MovingObjectLightIsCentredOnItsMidExposurePosition) {
  FieldDescription field = ParseFieldDescription(kField);
  Sky sky = BuildSky(field);
  for (const Frame& frame : sky.frames) {
    std::vector<Source> sources = PlaceSources(field, sky, frame);
    std::erase_if(sources, [](const Source& s) { return s.kind != Source::Kind::kObject; });
    ASSERT_EQ(sources.size(), 1u);
    const Source& object = sources.front();
    Image model = RenderModel(field, sources);
    double sx = 0, sy = 0, s = 0;
    for (int y = 0; y < model.height; ++y) {
      for (int x = 0; x < model.width; ++x) {
        const double light = model.at(x, y) - field.sky;
        sx += x * light, sy += y * light, s += light;
      }
    }
    EXPECT_NEAR(s, object.flux, 1e-6 * object.flux);
    EXPECT_NEAR(sx / s, object.x, 1e-6);
    EXPECT_NEAR(sy / s, object.y, 1e-6);
    EXPECT_NEAR(0.5 * (object.startX + object.endX), object.x, 1e-6);
    EXPECT_NEAR(0.5 * (object.startY + object.endY), object.y, 1e-6);
  }
}

TEST(Render, ExposureAddsTheNoiseOfTheCameraAndItsDefects) {
  FieldDescription field = ParseFieldDescription(kField);
  Sky sky = BuildSky(field);
  std::vector<Source> sources = PlaceSources(field, sky, sky.frames[0]);
  Image model = RenderModel(field, sources);
  Image image = ExposeFrame(field, sky, sky.frames[0], model);

  // On pixels of pure sky: mean bias + sky, variance sky / gain + (read
  // noise / gain)^2 in ADU.
  std::vector<bool> hot(model.pixels.size(), false);
  for (const HotPixel& h : sky.hotPixels) hot[static_cast<size_t>(h.y) * field.width + h.x] = true;
  double sum = 0, sum2 = 0;
  int count = 0;
  for (size_t i = 0; i < model.pixels.size(); ++i) {
    if (model.pixels[i] - field.sky > 1e-3 || hot[i]) continue;
    double v = image.pixels[i];
    EXPECT_EQ(v, std::round(v));
    sum += v, sum2 += v * v, ++count;
  }
  ASSERT_GT(count, 20000);
  double mean = sum / count, variance = sum2 / count - mean * mean;
  EXPECT_NEAR(mean, 1100.0, 5 * std::sqrt(525.0 / count) + 0.5);
  EXPECT_NEAR(variance, 525.0 + 1.0 / 12, 0.05 * 525.0);

  // Hot pixels stand out at the same place in every frame.
  std::vector<Source> second = PlaceSources(field, sky, sky.frames[1]);
  Image secondImage = ExposeFrame(field, sky, sky.frames[1], RenderModel(field, second));
  for (const HotPixel& hot : sky.hotPixels) {
    EXPECT_GT(image.at(hot.x, hot.y), 1100 + hot.excess - 200);
    EXPECT_GT(secondImage.at(hot.x, hot.y), 1100 + hot.excess - 200);
  }
  EXPECT_NE(image.pixels, secondImage.pixels);

  // The bright star saturates: its core is clipped at the full well.
  const Source* bright = nullptr;
  for (const Source& source : sources) {
    if (source.magnitude == 8.5) bright = &source;
  }
  ASSERT_NE(bright, nullptr);
  EXPECT_TRUE(bright->saturated);
  int clipped = 0;
  for (double v : image.pixels) clipped += v == 65535.0;
  EXPECT_GT(clipped, 3);
  EXPECT_EQ(
      image.at(static_cast<int>(std::lround(bright->x)), static_cast<int>(std::lround(bright->y))),
      65535.0);

  // The same description gives the same frame, bit for bit.
  Sky again = BuildSky(field);
  std::vector<Source> againSources = PlaceSources(field, again, again.frames[0]);
  EXPECT_EQ(ExposeFrame(field, again, again.frames[0], RenderModel(field, againSources)).pixels,
            image.pixels);
}

}  // namespace
}  // namespace velmora::skygen
