// The few settings values the FITS reader consults, and the ones it writes
// back. The desktop program fills this from its settings record before a
// load and copies flipNorthDown, mirrorEastRight and lastImageFolder back
// afterwards; tests build one directly.
#pragma once

#include <string>

namespace velmora::image {

struct FitsLoadSettings {
  int focalLengthMm = 2153;      // fallback focal length
  int defaultOrientation = 1;    // 1: orientation from the image's WCS
  int flipNorthDown = 0;         // written when defaultOrientation is 1
  int mirrorEastRight = 0;       // written when defaultOrientation is 1
  double forcedPixelSize = 1.0;  // arcseconds per pixel
  bool forcePixelSize = false;
  double forcedRotation = 0.0;  // degrees
  bool forceRotation = false;
  int useWcsForRaDec = 0;  // centre from CRVAL / CRPIX
  std::string observatoryCode = "130";
  std::string lastImageFolder;  // written: folder of the image read last
};

// The settings used by FitsImage::LoadFits(path). The desktop program keeps
// this in step with its settings record.
FitsLoadSettings& DefaultFitsLoadSettings();

}  // namespace velmora::image
