// The picture effects of the image window's context menu. They work on the
// grey indexes (0-252) of a display bitmap and leave the overlay indexes
// (253-255) where they are; no window is involved.
#pragma once

#include "image/display_bitmap.h"

namespace velmora::app {

// Applies the effect of a command (blur, sharpen, edge, root, the two
// saturation commands, the two 0.5 % histogram stretches) to the bitmap.
// The saturation commands leave a grey picture as it is. False for an
// unknown command.
bool ApplyPictureEffect(int commandId, image::IndexedBitmap& bitmap);

}  // namespace velmora::app
