#include "tools/skygen/render.h"

#include <algorithm>
#include <cmath>

#include "tools/skygen/random.h"

namespace velmora::skygen {
namespace {

// Sub-exposure steps of a trail: one per fifth of a pixel of motion.
constexpr double kTrailStep = 0.2;
// Streams of the frames' noise start here (see SkyRandom).
constexpr std::uint64_t kNoiseStreamBase = 100;

// Half size of the window that holds a Gaussian: beyond 8 sigma a pixel
// receives less than 1e-14 of the flux.
int WindowRadius(double sigma) { return static_cast<int>(std::ceil(8.0 * sigma)) + 1; }

int StepsFor(double length) {
  return std::max(1, static_cast<int>(std::ceil(length / kTrailStep)));
}

// Fraction of a unit Gaussian centred at `centre` that falls in pixel i.
double PixelShare(int i, double centre, double sigma) {
  const double k = 1.0 / (sigma * std::sqrt(2.0));
  return 0.5 * (std::erf((i + 0.5 - centre) * k) - std::erf((i - 0.5 - centre) * k));
}

}  // namespace

std::vector<Source> PlaceSources(const FieldDescription& field, const Sky& sky,
                                 const Frame& frame) {
  std::vector<Source> sources;
  const Plate& plate = frame.plate;
  double trailX = field.starTrailLength * std::cos(field.starTrailAngle * kRadPerDeg);
  double trailY = field.starTrailLength * std::sin(field.starTrailAngle * kRadPerDeg);
  int starSteps = StepsFor(field.starTrailLength);
  for (size_t i = 0; i < sky.stars.size(); ++i) {
    const CatalogStar& star = sky.stars[i];
    Source source;
    source.kind = Source::Kind::kStar;
    source.index = static_cast<int>(i);
    char id[32];
    std::snprintf(id, sizeof id, "%019llu", static_cast<unsigned long long>(star.sourceId));
    source.id = id;
    source.sky = star.At(frame.middle);
    if (!plate.SkyToPixel(source.sky, &source.x, &source.y)) continue;
    source.magnitude = star.magnitude;
    source.flux = FluxFromMagnitude(field, star.magnitude);
    // A tracking drift moves the star along a line centred on its position
    // at the middle of the exposure.
    source.startX = source.x - 0.5 * trailX;
    source.startY = source.y - 0.5 * trailY;
    source.endX = source.x + 0.5 * trailX;
    source.endY = source.y + 0.5 * trailY;
    for (int k = 0; k < starSteps; ++k) {
      double f = (k + 0.5) / starSteps;
      source.path.emplace_back(source.startX + f * trailX, source.startY + f * trailY);
    }
    sources.push_back(std::move(source));
  }
  for (size_t i = 0; i < field.objects.size(); ++i) {
    const MovingObject& object = field.objects[i];
    Source source;
    source.kind = Source::Kind::kObject;
    source.index = static_cast<int>(i);
    source.id = object.name;
    source.sky = ObjectAt(field, object, frame.middle);
    if (!plate.SkyToPixel(source.sky, &source.x, &source.y) ||
        !plate.SkyToPixel(ObjectAt(field, object, frame.start), &source.startX, &source.startY) ||
        !plate.SkyToPixel(ObjectAt(field, object, frame.start + field.exposure), &source.endX,
                          &source.endY)) {
      continue;
    }
    source.magnitude = object.magnitude;
    source.flux = FluxFromMagnitude(field, object.magnitude);
    // The object moves during the exposure: its light is spread over its
    // positions at evenly spaced times.
    int steps = StepsFor(std::hypot(source.endX - source.startX, source.endY - source.startY));
    for (int k = 0; k < steps; ++k) {
      Instant t = frame.start + (k + 0.5) / steps * field.exposure;
      double x, y;
      plate.SkyToPixel(ObjectAt(field, object, t), &x, &y);
      source.path.emplace_back(x, y);
    }
    sources.push_back(std::move(source));
  }
  return sources;
}

void AddGaussian(Image& image, double x, double y, double sigma, double flux) {
  int radius = WindowRadius(sigma);
  int x0 = std::max(0, static_cast<int>(std::floor(x)) - radius);
  int x1 = std::min(image.width - 1, static_cast<int>(std::floor(x)) + radius + 1);
  int y0 = std::max(0, static_cast<int>(std::floor(y)) - radius);
  int y1 = std::min(image.height - 1, static_cast<int>(std::floor(y)) + radius + 1);
  if (x0 > x1 || y0 > y1) return;
  std::vector<double> columns(static_cast<size_t>(x1 - x0 + 1));
  for (int i = x0; i <= x1; ++i) columns[i - x0] = PixelShare(i, x, sigma);
  for (int j = y0; j <= y1; ++j) {
    double row = flux * PixelShare(j, y, sigma);
    if (row == 0.0) continue;
    for (int i = x0; i <= x1; ++i) image.at(i, j) += row * columns[i - x0];
  }
}

Image RenderModel(const FieldDescription& field, std::vector<Source>& sources) {
  Image image;
  image.width = field.width;
  image.height = field.height;
  image.pixels.assign(static_cast<size_t>(field.width) * field.height, field.sky);
  if (field.skyGradient != 0.0) {
    for (int y = 0; y < field.height; ++y) {
      for (int x = 0; x < field.width; ++x) image.at(x, y) = field.SkyAt(x, y);
    }
  }
  double sigma = field.SigmaPixels();
  int radius = WindowRadius(sigma);
  for (Source& source : sources) {
    // Each source is drawn into a window of its own first, so that its peak
    // is known without the light of its neighbours.
    double minX = source.path.front().first, maxX = minX;
    double minY = source.path.front().second, maxY = minY;
    for (const auto& [px, py] : source.path) {
      minX = std::min(minX, px), maxX = std::max(maxX, px);
      minY = std::min(minY, py), maxY = std::max(maxY, py);
    }
    int left = static_cast<int>(std::floor(minX)) - radius;
    int bottom = static_cast<int>(std::floor(minY)) - radius;
    int right = static_cast<int>(std::floor(maxX)) + radius + 1;
    int top = static_cast<int>(std::floor(maxY)) + radius + 1;
    if (right < 0 || top < 0 || left >= field.width || bottom >= field.height) {
      source.peak = 0.0;
      continue;
    }
    Image window;
    window.width = right - left + 1;
    window.height = top - bottom + 1;
    window.pixels.assign(static_cast<size_t>(window.width) * window.height, 0.0);
    double share = source.flux / static_cast<double>(source.path.size());
    for (const auto& [px, py] : source.path)
      AddGaussian(window, px - left, py - bottom, sigma, share);
    source.peak = 0.0;
    for (int j = 0; j < window.height; ++j) {
      int y = bottom + j;
      if (y < 0 || y >= field.height) continue;
      for (int i = 0; i < window.width; ++i) {
        int x = left + i;
        if (x < 0 || x >= field.width) continue;
        double value = window.at(i, j);
        image.at(x, y) += value;
        source.peak = std::max(source.peak, value);
      }
    }
    source.saturated =
        field.bias + field.SkyAt(source.x, source.y) + source.peak >= field.saturation;
  }
  return image;
}

Image ExposeFrame(const FieldDescription& field, const Sky& sky, const Frame& frame,
                  const Image& model) {
  SkyRandom noise(field.seed, kNoiseStreamBase + static_cast<std::uint64_t>(frame.index));
  Image image = model;
  for (double& value : image.pixels) {
    double electrons =
        static_cast<double>(noise.Poisson(value * field.gain)) + field.readNoise * noise.Normal();
    value = field.bias + electrons / field.gain;
  }
  for (const HotPixel& hot : sky.hotPixels) image.at(hot.x, hot.y) += hot.excess;
  for (double& value : image.pixels) {
    value = std::clamp(value, 0.0, field.saturation);
    if (field.bitpix == 16) value = std::round(value);
  }
  return image;
}

}  // namespace velmora::skygen
