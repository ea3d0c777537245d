#include "app/core/fits_load_settings_from.h"

namespace velmora::app {

image::FitsLoadSettings FitsLoadSettingsFrom(const SettingsRecord& record) {
  image::FitsLoadSettings s;
  s.focalLengthMm = record.focalLengthMm;
  s.defaultOrientation = record.defaultOrientation;
  s.flipNorthDown = record.flipNorthDown;
  s.mirrorEastRight = record.mirrorEastRight;
  s.forcedPixelSize = record.forcedPixelSize;
  s.forcePixelSize = record.forcePixelSize != 0;
  s.forcedRotation = record.forcedRotation;
  s.forceRotation = record.forceRotation != 0;
  s.useWcsForRaDec = record.useWcsForRaDec;
  s.observatoryCode = record.observatoryCode.str();
  return s;
}

void StoreLearntOrientation(const image::FitsLoadSettings& loaded, SettingsRecord& record) {
  record.flipNorthDown = loaded.flipNorthDown;
  record.mirrorEastRight = loaded.mirrorEastRight;
}

}  // namespace velmora::app
