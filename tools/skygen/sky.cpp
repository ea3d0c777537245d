#include "tools/skygen/sky.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/skygen/random.h"

namespace velmora::skygen {
namespace {

// Streams of the night's random numbers (see SkyRandom).
constexpr std::uint64_t kStarStream = 1;
constexpr std::uint64_t kHotPixelStream = 2;
constexpr std::uint64_t kDitherStream = 3;

// Number counts of stars grow by about a factor of two per magnitude:
// N(< m) is proportional to 10^(0.3 m).
constexpr double kCountSlope = 0.3;

double DrawMagnitude(SkyRandom& random, double bright, double faint) {
  if (faint <= bright) return bright;
  double low = std::pow(10.0, kCountSlope * bright);
  double high = std::pow(10.0, kCountSlope * faint);
  return std::log10(low + random.Uniform() * (high - low)) / kCountSlope;
}

// The plate of a frame whose pointing is moved by (shiftX, shiftY) pixels on
// the first frame's plate; the centre is rounded to the precision of the
// header's centre texts so that the header describes the plate exactly.
Plate ShiftedPlate(const Plate& first, double shiftX, double shiftY) {
  Plate plate = first;
  SkyPosition centre = first.IdealToSky(shiftX, shiftY);
  plate.centre.ra = std::round(centre.ra / 15.0 * 3600000.0) / 3600000.0 * 15.0;
  plate.centre.dec = std::round(centre.dec * 360000.0) / 360000.0;
  if (plate.centre.ra >= 360.0) plate.centre.ra -= 360.0;
  return plate;
}

double DistanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
  double dx = bx - ax, dy = by - ay;
  double length2 = dx * dx + dy * dy;
  double t = length2 > 0.0 ? ((px - ax) * dx + (py - ay) * dy) / length2 : 0.0;
  t = std::fmax(0.0, std::fmin(1.0, t));
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

}  // namespace

SkyPosition CatalogStar::At(Instant instant) const {
  double years = YearsSinceJ2016(instant);
  double dec = atEpoch2016.dec + pmDec * years / 3600000.0;
  double ra = atEpoch2016.ra + pmRa * years / 3600000.0 / std::cos(atEpoch2016.dec * kRadPerDeg);
  ra = std::fmod(ra, 360.0);
  if (ra < 0.0) ra += 360.0;
  return {ra, dec};
}

SkyPosition ObjectAt(const FieldDescription& field, const MovingObject& object, Instant instant) {
  Instant reference = field.start + field.exposure / 2.0;
  double minutes = (instant - reference) / 60.0;
  return MoveAlongGreatCircle(object.position, object.rate * minutes, object.positionAngle);
}

double FluxFromMagnitude(const FieldDescription& field, double magnitude) {
  return field.exposure * std::pow(10.0, -0.4 * (magnitude - field.zeroPoint));
}

Sky BuildSky(const FieldDescription& field) {
  Sky sky;

  Plate first;
  first.centre = field.centre;
  first.centreX = field.CentrePixelX();
  first.centreY = field.CentrePixelY();
  first.scale = field.scale;
  first.rotation = field.rotation;
  first.mirror = field.mirror;
  first.distortionRadius = 0.5 * std::max(field.width, field.height);
  first.distortionX = field.distortionX;
  first.distortionY = field.distortionY;

  SkyRandom dither(field.seed, kDitherStream);
  for (int i = 0; i < field.frames; ++i) {
    Frame frame;
    frame.index = i;
    char name[64];
    std::snprintf(name, sizeof name, "%s_%02d", field.name.c_str(), i + 1);
    frame.baseName = name;
    frame.start = field.start + i * field.interval;
    frame.middle = frame.start + field.exposure / 2.0;
    double shiftX = 0.0, shiftY = 0.0;
    if (i > 0 && field.dither > 0.0) {
      shiftX = dither.Uniform(-field.dither, field.dither);
      shiftY = dither.Uniform(-field.dither, field.dither);
    }
    frame.plate = i == 0 ? first : ShiftedPlate(first, shiftX, shiftY);
    frame.pointing = frame.plate.centre;
    if (field.pointingError > 0) {
      frame.pointing = MoveAlongGreatCircle(frame.plate.centre, field.pointingError * 60.0,
                                            field.pointingErrorAngle);
    }
    sky.frames.push_back(frame);
  }

  // The moving objects' tracks over the whole night, on the first plate, so
  // that no star is put on top of an object in any frame.
  struct Track {
    double ax, ay, bx, by;
  };
  std::vector<Track> tracks;
  Instant nightStart = field.start;
  Instant nightEnd = field.start + (field.frames - 1) * field.interval + field.exposure;
  for (const MovingObject& object : field.objects) {
    Track track{};
    if (first.SkyToIdeal(ObjectAt(field, object, nightStart), &track.ax, &track.ay) &&
        first.SkyToIdeal(ObjectAt(field, object, nightEnd), &track.bx, &track.by)) {
      tracks.push_back(track);
    }
  }

  // Stars uniformly over the frame and a margin around it, in the ideal
  // plane of the first frame, never closer to each other or to an object's
  // track than the minimum separation.
  SkyRandom random(field.seed, kStarStream);
  double minX = -first.centreX - field.margin,
         maxX = field.width - 1 - first.centreX + field.margin;
  double minY = -first.centreY - field.margin,
         maxY = field.height - 1 - first.centreY + field.margin;
  double separation = field.MinSeparation() / field.scale;
  std::vector<std::pair<double, double>> placed;
  auto freeSpot = [&](double p, double q, double extra = 0.0) {
    for (const auto& [x, y] : placed) {
      if (std::hypot(p - x, q - y) < separation + extra) return false;
    }
    for (const Track& t : tracks) {
      if (DistanceToSegment(p, q, t.ax, t.ay, t.bx, t.by) < separation + extra) return false;
    }
    return true;
  };
  auto makeStar = [&](double p, double q, double magnitude) {
    CatalogStar star;
    // 19 digits; the catalogue list shows digits 7 to 18.
    star.sourceId = 1000000000000000000ULL + random.Bits64() % 8999999999999999999ULL;
    star.magnitude = std::round(magnitude * 1000.0) / 1000.0;
    star.pmRa = std::round(random.Normal() * field.properMotion * 1000.0) / 1000.0;
    star.pmDec = std::round(random.Normal() * field.properMotion * 1000.0) / 1000.0;
    // The drawn point is where the star stands at the middle of the first
    // exposure; its catalogue position is that, moved back to J2016.0.
    SkyPosition now = first.IdealToSky(p, q);
    double years = YearsSinceJ2016(sky.frames[0].middle);
    star.atEpoch2016.dec = now.dec - star.pmDec * years / 3600000.0;
    star.atEpoch2016.ra =
        now.ra - star.pmRa * years / 3600000.0 / std::cos(star.atEpoch2016.dec * kRadPerDeg);
    star.atEpoch2016.ra = std::fmod(star.atEpoch2016.ra + 360.0, 360.0);
    placed.emplace_back(p, q);
    return star;
  };

  constexpr int kAttempts = 1000;
  if (field.brightStar != 0.0) {
    // Well inside the frame, so its saturated core is seen whole.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      double p = random.Uniform(-0.3, 0.3) * field.width;
      double q = random.Uniform(-0.3, 0.3) * field.height;
      if (!freeSpot(p, q)) continue;
      sky.stars.push_back(makeStar(p, q, field.brightStar));
      break;
    }
  }
  for (int n = 0; n < field.stars; ++n) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      double p = random.Uniform(minX, maxX);
      double q = random.Uniform(minY, maxY);
      if (!freeSpot(p, q)) continue;
      sky.stars.push_back(
          makeStar(p, q, DrawMagnitude(random, field.magnitudeBright, field.magnitudeFaint)));
      break;
    }
  }
  if (static_cast<int>(sky.stars.size()) < field.stars + (field.brightStar != 0.0 ? 1 : 0)) {
    throw FieldError("the field is too crowded for " + std::to_string(field.stars) +
                     " stars at the minimum separation; lower 'stars' or 'min_separation'");
  }

  // Hot pixels belong to the chip: the same pixels in every frame, kept off
  // the stars of the first frame so a star's peak stays its own.
  SkyRandom hot(field.seed, kHotPixelStream);
  for (int n = 0; n < field.hotPixels; ++n) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      HotPixel pixel;
      pixel.x = static_cast<int>(hot.Below(static_cast<std::uint32_t>(field.width)));
      pixel.y = static_cast<int>(hot.Below(static_cast<std::uint32_t>(field.height)));
      pixel.excess = std::round(hot.Uniform(5000.0, 40000.0));
      double p, q;
      first.PixelToIdeal(pixel.x, pixel.y, &p, &q);
      // The pointing of later frames moves the stars by up to the dither.
      if (!freeSpot(p, q, field.dither * std::sqrt(2.0))) continue;
      sky.hotPixels.push_back(pixel);
      break;
    }
  }
  return sky;
}

}  // namespace velmora::skygen
