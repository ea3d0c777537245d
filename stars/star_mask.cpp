#include "stars/star_mask.h"

#include <utility>

#include "platform/stop_request.h"
#include "stars/sky_map.h"

namespace velmora::stars {

SkyNoise PrepareDetectionPicture(image::FitsImage& image) {
  if (!image.HasBuffers()) return {};
  image.RefreshDisplay();
  return MakeDetectionPicture(image);
}

SkyMap TakeDetectionSky(image::FitsImage& image) {
  SkyMap sky = std::move(image.detectionSky);
  image.detectionSky = SkyMap();
  return sky.Empty() ? MeasureSkyMap(image, false) : sky;
}

void CutAboveSky(image::FitsImage& image, const SkyMap& sky, double sigmas) {
  image.starMaskLevels = LevelsAboveSky(sky, sigmas);
  image.starMaskLevel = static_cast<float>(sky.frameLevel + sigmas * sky.frameScatter);
  image.ZeroBelowLevels(image.starMaskLevels);
}

namespace {

// The level is given above the frame's background; it stands as many of
// the frame's sky scatters above the frame's sky as the cut stands local
// scatters above the local sky everywhere.
double Threshold(const image::FitsImage& image, float levelOffset) {
  return static_cast<double>(image.backgroundLevel) + levelOffset;
}
double CutSigmas(const image::FitsImage& image, const SkyMap& sky, float levelOffset) {
  return (Threshold(image, levelOffset) - sky.frameLevel) / sky.frameScatter;
}

}  // namespace

void CutStarMask(image::FitsImage& image, int margin, float levelOffset, bool localBackground) {
  // The sky is measured before the margins are cleared.
  const SkyMap sky = TakeDetectionSky(image);
  const double threshold = Threshold(image, levelOffset);
  const double sigmas = CutSigmas(image, sky, levelOffset);
  const SkyMap fine = localBackground ? MeasureSkyMap(image, true) : SkyMap();
  // A stopped run drops the mask: its steps end between them.
  if (platform::StopRequested()) return;
  image.RemoveBrightPixelsInSelection(margin);
  if (platform::StopRequested()) return;
  CutAboveSky(image, localBackground ? fine : sky, sigmas);
  image.starMaskLevel = static_cast<float>(threshold);
  image.SaveDisplayToBackup();
  if (platform::StopRequested()) return;
  image.ErodeDisplay();
  image.RestoreDisplayFromBackup();
  if (platform::StopRequested()) return;
  image.FillZeroPixels();
  image.RestoreDisplayFromBackup();
}


std::optional<SparseStarMask> CutStarMask(image::FitsImage& image,
                                          const StreamedDetection& detection, int margin,
                                          float levelOffset) {
  const double sigmas = CutSigmas(image, detection.sky, levelOffset);
  image.starMaskLevels = LevelsAboveSky(detection.sky, sigmas);
  image.starMaskLevel = static_cast<float>(Threshold(image, levelOffset));
  return CutSparseStarMask(detection.width, detection.height, detection.rawSky, margin,
                           image.starMaskLevels, detection.rows, detection.roundRows);
}

}  // namespace velmora::stars
