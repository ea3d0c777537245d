#include "stars/star_mask.h"

namespace velmora::stars {

SkyNoise PrepareDetectionPicture(image::FitsImage& image) {
  if (!image.HasBuffers()) return {};
  image.RefreshDisplay();
  return MakeDetectionPicture(image);
}

void CutStarMask(image::FitsImage& image, int margin, float levelOffset, bool localBackground) {
  image.RemoveBrightPixelsInSelection(margin);
  if (localBackground) {
    image.ZeroBelowLocalBackground(levelOffset);
  } else {
    image.ZeroBelowBackgroundLevel(levelOffset);
  }
  image.starMaskLevel = image.backgroundLevel + levelOffset;
  image.SaveDisplayToBackup();
  image.ErodeDisplay();
  image.RestoreDisplayFromBackup();
  image.FillZeroPixels();
  image.RestoreDisplayFromBackup();
}

}  // namespace velmora::stars
