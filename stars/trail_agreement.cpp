#include "stars/trail_agreement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "stars/angles.h"
#include "stars/star_shape.h"

namespace velmora::stars {
namespace {

// A star of the typical shape lies within the shape filter's deviations.
constexpr double kLengthDeviation = kDefaultLengthDeviation;
constexpr double kAxisDeviation = kDefaultAngleDeviation;
// Trails whose catalogue star lies off their centre, at least, before a
// match is taken for one shifted along them.
constexpr int kLeastShiftedTrails = 3;
// Whole trails enough for a match (a match of fewer found stars is never
// borne out).
constexpr int kLeastWholeTrails = 5;
// The whole trails a match is checked on, at most (each against every
// catalogue star).
constexpr size_t kMostTrailsLooked = 500;

// A tilt in degrees as the typical shape gives it (-89.9 to 90.1).
double ShownTilt(double degrees) {
  degrees = std::fmod(degrees, 180.0);
  if (degrees > 90.1) return degrees - 180;
  if (degrees <= -89.9) return degrees + 180;
  return degrees;
}

// The axis (0 to pi) as a tilt in degrees.
double TiltDegrees(double axis) { return ShownTilt(axis * kDegreesPerRadian); }

std::string Printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string TrailShapeText(double length, double tiltDegrees) {
  return "about " + Printed("%.0f", length) + " pixels at " +
         Printed("%+.1f", ShownTilt(tiltDegrees)) + " degrees";
}

std::string TrailShapeText(const image::StarTrails& trails) {
  return TrailShapeText(trails.length, TiltDegrees(trails.axis));
}

}  // namespace

std::string StarsAreTrailsText(double length, double tiltDegrees) {
  return "the stars are trails of " + TrailShapeText(length, tiltDegrees);
}

std::string TrailsText(const image::StarTrails& trails) {
  return StarsAreTrailsText(trails.length, TiltDegrees(trails.axis)) + " (" +
         std::to_string(trails.x.size()) + " found whole)";
}

std::string TrailsStep(const image::StarTrails& trails) {
  const std::string shape = "Length " + Printed("%.1f", trails.length) + ", Width " +
                            Printed("%.1f", trails.width) + ", Tilt " +
                            Printed("%+.1f", TiltDegrees(trails.axis));
  if (static_cast<int>(trails.x.size()) >= kLeastWholeTrails) {
    return "in Velmora, Star Finding with its manual values (\"Use manual data to default\": "
           "Min. Length " +
           Printed("%.0f", std::max(3.0, std::floor(trails.length - kLengthDeviation))) + ", " +
           shape + ") keeps the whole trails alone";
  }
  return "too few are whole to be matched (trails that cross one another are not parted, and "
         "faint ones break into pieces): in Velmora, the catalogue laid onto the trails' centres "
         "by hand in Matching, with Star Finding's manual values (\"Use manual data to "
         "default\": " +
         shape + ") for their shape, takes them";
}

std::optional<std::string> TrailShapeDisagreement(const image::StarTrails& trails,
                                                  const TypicalShape& shape) {
  if (!trails.trailed) return std::nullopt;
  const double axis = shape.tiltDegrees / kDegreesPerRadian;
  if (std::fabs(shape.length - trails.length) <= kLengthDeviation &&
      AxisDifference(axis, trails.axis) <= kAxisDeviation) {
    return std::nullopt;
  }
  return "the found stars (" + Printed("%.1f", shape.length) + " by " +
         Printed("%.1f", shape.width) + " pixels) are pieces of the star trails of " +
         TrailShapeText(trails) + ", not the trails (" + std::to_string(trails.x.size()) +
         " found whole): " + TrailsStep(trails);
}

std::optional<std::string> TrailPlaceDisagreement(const image::StarTrails& trails,
                                                  const std::vector<PlanePoint>& listed,
                                                  const Similarity& t, double radius) {
  if (!trails.trailed || trails.x.empty()) return std::nullopt;
  const double c = std::cos(trails.axis), s = std::sin(trails.axis);
  const double half = trails.length / 2;
  std::vector<PlanePoint> placed;
  placed.reserve(listed.size());
  for (const PlanePoint& q : listed) placed.push_back(t.Apply(q));
  // For each whole trail, the catalogue star on it nearest to its centre:
  // its offset along the trail.
  int centred = 0;
  std::vector<double> shifted;
  const size_t looked = std::min(trails.x.size(), kMostTrailsLooked);
  for (size_t k = 0; k < looked; ++k) {
    double nearest = INFINITY;
    for (const PlanePoint& p : placed) {
      const double dx = p.x - trails.x[k], dy = p.y - trails.y[k];
      const double along = dx * c + dy * s, across = dy * c - dx * s;
      if (std::fabs(across) > radius || std::fabs(along) > half) continue;
      if (std::fabs(along) < std::fabs(nearest)) nearest = along;
    }
    if (!std::isfinite(nearest)) continue;
    if (std::fabs(nearest) <= radius) {
      ++centred;
    } else {
      shifted.push_back(nearest);
    }
  }
  if (static_cast<int>(shifted.size()) < kLeastShiftedTrails ||
      shifted.size() <= static_cast<size_t>(centred)) {
    return std::nullopt;
  }
  // A match shifted along the trails puts their catalogue stars at one
  // offset; stars that merely lie on other stars' trails do not.
  std::vector<double> sorted = shifted;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double median = sorted[sorted.size() / 2];
  const double spread = std::max(2 * radius, 0.05 * trails.length);
  const auto alike = std::count_if(shifted.begin(), shifted.end(),
                                   [&](double d) { return std::fabs(d - median) <= spread; });
  if (alike < kLeastShiftedTrails || 2 * alike <= static_cast<long>(shifted.size()) + centred) {
    return std::nullopt;
  }
  return "the match lays the catalogue stars about " + Printed("%.0f", std::fabs(median)) +
         " pixels along the star trails (" + TrailShapeText(trails) + ") from the centres of " +
         std::to_string(alike) + " of the " + std::to_string(looked) +
         " whole trails: it holds only with a shift along the trails; " + TrailsStep(trails);
}

}  // namespace velmora::stars
