// The star overlays of an image's display bitmap and the picking of a
// catalogue star: the found stars (outlines of the typical star shape,
// optionally grown with flux), the matched catalogue stars (outlines grown
// for brighter stars, enabled and disabled in different colours).
#pragma once

#include <string>

#include "image/display_bitmap.h"
#include "image/fits_image.h"
#include "stars/star_matcher.h"

namespace velmora::app {

// Nearest catalogue star (working position) closer than 20 pixels to
// (x, y), the lower index on equal distances; -1 when none.
int FindCatalogStarNear(const stars::StarMatcher& matcher, int x, int y);

// "\t Star Catalog Coord.-> (RA-DEC)=  hh mm ss.sss  +dd mm ss.ss    mag.=..."
std::string FormatCatalogStarText(const stars::StarMatcher& matcher, int index);

// Turns the star's enabled flag over; answers the status suffix
// " (Disabled)" or " (Enabled)".
std::string ToggleCatalogStar(stars::StarMatcher& matcher, int index);
// The status suffix of the star as it stands.
std::string CatalogStarStateSuffix(const stars::StarMatcher& matcher, int index);

void EnableAllCatalogStars(stars::StarMatcher& matcher);

// Outlines of the catalogue stars of magnitude up to limit (100: all).
void DrawCatalogStars(image::IndexedBitmap& bitmap, const image::FitsImage& image,
                      const stars::StarMatcher& matcher, double magnitudeLimit);

// Outlines of the found stars; byFlux grows each by (ln(flux / background))^2
// / 10 times the image's flux scale.
void DrawFoundStars(image::IndexedBitmap& bitmap, const image::FitsImage& image, bool byFlux);

// The stars the switches say are shown, over a freshly built picture: the
// catalogue stars while the catalogue overlay is on, else the found stars
// (grown with flux while the image's newImage switch is 1).
void DrawShownStars(image::IndexedBitmap& bitmap, const image::FitsImage& image,
                    const stars::StarMatcher& matcher, bool catalogOverlay);

}  // namespace velmora::app
