/*
 * Draws star marks as ellipse outlines on a document's display bitmap. DrawFound marks every found
 * star in red at its rounded position, optionally grown by its flux. DrawCatalog marks catalogue
 * stars no fainter than a limit, in green or red by their enabled flag. Each function rebuilds the
 * picture afterwards.
 */
#include "app/ui/star_tool_marks.h"

#include <algorithm>
#include <cmath>

#include "app/ui/command_ids.h"
#include "app/ui/corvalence_doc.h"

namespace velmora::app::star_marks {

void DrawFound(CCorvalenceDoc& document, bool byFlux) {
  image::FitsImage& img = document.image;
  // Nothing is drawn when there are no stars, or when the display bitmap cannot be built.
  if (img.starCount <= 0 || !document.BuildDisplayBitmap(0)) return;
  image::IndexedBitmap& bitmap = *document.displayBitmap;
  for (int i = 0; i < img.starCount; ++i) {
    double length = img.shapeLength, width = img.shapeWidth;
    if (byFlux && img.backgroundLevel > 0 && img.starFlux[i] > 0) {
      // The growth is (ln(flux/background))² / 10 × shapeFluxScale. For a flux of e³ times the
      // background, this gives 9/10 × scale = 0.9 × scale.
      const double grow =
          std::pow(std::log(img.starFlux[i] / img.backgroundLevel), 2) / 10 * img.shapeFluxScale;
      length += grow;
      width += grow;
    }
    // Adding 0.5 and truncating rounds a non-negative coordinate to the nearest pixel: 12.6
    // becomes 13.
    image::DrawEllipseOutline(bitmap, std::trunc(img.starX[i] + 0.5),
                              std::trunc(img.starY[i] + 0.5), length, width, img.shapeAngle,
                              image::kColorRed, false);
  }
  document.RebuildPicture();
  document.UpdateAllViews(kHintImageChanged);
}

void DrawCatalog(CCorvalenceDoc& document, double magnitudeLimit) {
  if (document.catalogOverlay != 1 || !document.displayBitmap) return;
  const stars::StarMatcher& matcher = document.starMatcher;
  image::IndexedBitmap& bitmap = *document.displayBitmap;
  const image::FitsImage& img = document.image;
  for (int k = 0; k < matcher.catalogStarCount; ++k) {
    if (matcher.magnitude[k] > magnitudeLimit) continue;
    // Brighter stars get bigger rings: magnitude 15 grows by 4, and magnitude 17 or fainter grows
    // by the 2.2 floor.
    const double grow = std::max(2.2, 19.0 - matcher.magnitude[k]);
    const bool on = matcher.enabled[k] == 1;
    const image::ColorRef colour =
        (on != (img.displayInverted != 0)) ? image::kColorGreen : image::kColorRed;
    image::DrawEllipseOutline(bitmap, matcher.workX[k], matcher.workY[k], img.shapeLength + grow,
                              img.shapeWidth + grow, img.shapeAngle, colour, true);
  }
  document.RebuildPicture();
}

}  // namespace velmora::app::star_marks
