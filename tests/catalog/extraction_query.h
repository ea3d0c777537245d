// The catalogue query of a frame as the GAIA extraction command fills it
// from the frame: its centre, plate scale, camera position (the centre
// pixel), date and optical axis, magnitudes 0 to 22 and no proper motion.
#pragma once

#include "catalog/catalog_query.h"
#include "image/fits_image.h"

namespace velmora::testing {

inline catalog::CatalogQuery ExtractionQueryOf(const image::FitsImage& image) {
  catalog::CatalogQuery query;
  query.image = &image;
  query.centreRaText = image.raWorkText;
  query.centreDecText = image.decWorkText;
  query.plateScale = image.scaleX;
  query.cameraX = image.centreX;
  query.cameraY = image.centreY;
  query.magnitudeMin = 0;
  query.magnitudeMax = 22;
  query.dateText = image.dateObs;
  query.timeText = image.timeObs;
  query.applyProperMotion = false;
  query.TakeAxisFromImage(image);
  return query;
}

}  // namespace velmora::testing
