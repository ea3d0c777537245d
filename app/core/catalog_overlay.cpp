/*
 * Finds, describes, toggles and draws the catalogue stars a StarMatcher holds, and draws an
 * image's found stars over its display bitmap. Picking and drawing both use the matcher's working
 * positions (workX, workY), so a click is measured against the same point the outline is drawn
 * around. One enabled byte per star is flipped by toggling, read for the status suffix and used to
 * choose the outline colour. DrawShownStars decides which of the two overlays a freshly built
 * picture gets.
 */
#include "app/core/catalog_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "image/coord_text.h"

namespace velmora::app {
namespace {

constexpr double kDegreesPerRadian = 57.2957795130823;

// Every colon becomes a blank, so the coordinates show with blanks between their fields.
std::string Blanked(std::string text) {
  std::replace(text.begin(), text.end(), ':', ' ');
  return text;
}

}  // namespace

int FindCatalogStarNear(const stars::StarMatcher& matcher, int x, int y) {
  int best = -1;
  // Only stars strictly nearer than 20 pixels qualify, and the strict comparison keeps the first
  // index found when two stars are equally near.
  double bestDistance = 20;
  for (int i = 0; i < matcher.catalogStarCount; ++i) {
    const float dx = matcher.workX[i] - static_cast<float>(x);
    const float dy = matcher.workY[i] - static_cast<float>(y);
    const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

std::string FormatCatalogStarText(const stars::StarMatcher& matcher, int index) {
  const std::string ra =
      Blanked(image::FormatRaSexagesimal(matcher.raRad[index] * kDegreesPerRadian));
  const std::string dec =
      Blanked(image::FormatDecSexagesimal(matcher.decRad[index] * kDegreesPerRadian));
  // snprintf cuts any longer line to 199 characters plus its terminator.
  char text[200];
  std::snprintf(text, sizeof text, "\t Star Catalog Coord.-> (RA-DEC)=  %s  %s    mag.=%3.2f ",
                ra.c_str(), dec.c_str(), static_cast<double>(matcher.magnitude[index]));
  return text;
}

std::string ToggleCatalogStar(stars::StarMatcher& matcher, int index) {
  uint8_t& enabled = matcher.enabled[index];
  enabled = enabled ? 0 : 1;
  return CatalogStarStateSuffix(matcher, index);
}

std::string CatalogStarStateSuffix(const stars::StarMatcher& matcher, int index) {
  return matcher.enabled[index] ? " (Enabled)" : " (Disabled)";
}

void EnableAllCatalogStars(stars::StarMatcher& matcher) {
  for (int i = 0; i < matcher.catalogStarCount; ++i) matcher.enabled[i] = 1;
}

void DrawCatalogStars(image::IndexedBitmap& bitmap, const image::FitsImage& image,
                      const stars::StarMatcher& matcher, double magnitudeLimit) {
  const image::ColorRef enabledColour = image.displayInverted ? 0xFFFF00 : 0xFA0000;
  for (int i = 0; i < matcher.catalogStarCount; ++i) {
    const double m = matcher.magnitude[i];
    if (m > magnitudeLimit) continue;
    // Brighter stars get larger outlines. Magnitude 12 adds 7 to each side. Any magnitude above 19
    // gives exactly -1, so a magnitude 25 star is no smaller than one of magnitude 20.
    double d = 19 - m;
    if (d < 0) d = -1;
    // Adding 0.5 before truncation rounds a non-negative position to the nearest pixel.
    const int x = static_cast<int>(matcher.workX[i] + 0.5);
    const int y = static_cast<int>(matcher.workY[i] + 0.5);
    // Each side is held to at least 2.2, so faint stars never vanish.
    image::DrawRotatedBox(bitmap, x, y, std::max(2.2, image.shapeLength + d),
                          std::max(2.2, image.shapeWidth + d), image.shapeAngle,
                          matcher.enabled[i] ? enabledColour : 0x0000FF, true);
  }
}

void DrawFoundStars(image::IndexedBitmap& bitmap, const image::FitsImage& image, bool byFlux) {
  const image::ColorRef colour = image.displayInverted ? 0x00FA00 : 0x0000FF;
  for (int i = 0; i < image.starCount; ++i) {
    float grow = 0;
    // A flux or background of 0 would make the outline endless; it keeps
    // the plain size then.
    if (byFlux && image.starFlux[i] > 0 && image.backgroundLevel > 0) {
      // Squaring makes flux below the background grow the outline as well. For flux = background x
      // e^3, the ratio is 3 and the growth is 0.9 x shapeFluxScale.
      const float ratio = std::log(image.starFlux[i] / image.backgroundLevel);
      grow = ratio * ratio / 10 * image.shapeFluxScale;
    }
    image::DrawRotatedBox(bitmap, static_cast<int>(image.starX[i] + 0.5),
                          static_cast<int>(image.starY[i] + 0.5), image.shapeLength + grow,
                          image.shapeWidth + grow, image.shapeAngle, colour, true);
  }
}

void DrawShownStars(image::IndexedBitmap& bitmap, const image::FitsImage& image,
                    const stars::StarMatcher& matcher, bool catalogOverlay) {
  if (catalogOverlay) {
    // A limit of 100 lets every catalogue star through.
    DrawCatalogStars(bitmap, image, matcher, 100);
  } else if (image.starCount > 0) {
    DrawFoundStars(bitmap, image, image.newImage == 1);
  }
}

}  // namespace velmora::app
