// The text tool's drawing into an image window's display bitmap: the text
// in its font, size and colour, its lines aligned left, centred or right on
// the clicked point, over an optional background box of its own colour,
// opacity and corner radius, with or without smoothed edges.
#pragma once

#include "app/ui/window/application.h"
#include "image/display_bitmap.h"

namespace velmora::app {

// Draws settings' text at (x, y) of the bitmap (x the left end, centre or
// right end of the lines as aligned, y the top of the first line; screen
// rows, row 0 at the top). Colours become the nearest palette entries.
void DrawToolText(image::IndexedBitmap& bitmap, const TextToolSettings& settings, int x, int y);

}  // namespace velmora::app
