// The synthetic sky of a night and the plan of its frames: the catalogue
// stars with their proper motions, the camera's hot pixels, and for every
// frame its times and its plate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/skygen/field.h"
#include "tools/skygen/plate.h"
#include "tools/skygen/sky_math.h"

namespace velmora::skygen {

struct CatalogStar {
  std::uint64_t sourceId = 0;  // 19 digits, as GAIA numbers its sources
  SkyPosition atEpoch2016;     // catalogue position, J2016.0
  double pmRa = 0.0;           // mas per year, times cos(dec), as GAIA gives it
  double pmDec = 0.0;          // mas per year
  double magnitude = 0.0;      // G

  // Position at the given instant (linear proper motion).
  SkyPosition At(Instant instant) const;
};

struct HotPixel {
  int x = 0;
  int y = 0;
  double excess = 0.0;  // ADU above the sky, the same in every frame
};

struct Frame {
  int index = 0;         // 0-based
  std::string baseName;  // NAME_01 ...
  Instant start = 0.0;
  Instant middle = 0.0;
  Plate plate;
  // Where the header says the frame points; the catalogue list is projected
  // about it. The plate's centre unless the description gives an error.
  SkyPosition pointing;
};

struct Sky {
  std::vector<CatalogStar> stars;  // catalogue order; the list numbers them from 1
  std::vector<HotPixel> hotPixels;
  std::vector<Frame> frames;
};

// Builds the stars, hot pixels and frames of the description; the same
// description always gives the same sky.
Sky BuildSky(const FieldDescription& field);

// Position of a moving object at an instant.
SkyPosition ObjectAt(const FieldDescription& field, const MovingObject& object, Instant instant);

// Total flux of a source in ADU over one exposure.
double FluxFromMagnitude(const FieldDescription& field, double magnitude);

}  // namespace velmora::skygen
