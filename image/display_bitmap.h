// The document's display bitmap without a window system: an 8-bit picture
// whose values are palette indexes, with a 256-entry palette. Indexes 0-252
// come from the display lookup table, 253-255 are the overlay colours. The
// view turns it into its toolkit's image; everything here is window-free.
//
// Coordinates are image coordinates: x the column, y the pixel-buffer row,
// and row 0 is the bottom row on the screen (stored last).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "image/fits_image.h"

namespace velmora::image {

struct PaletteEntry {
  uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const PaletteEntry&) const = default;
};
using Palette = std::array<PaletteEntry, 256>;

// A Windows COLORREF: red in the low byte, then green, then blue.
using ColorRef = uint32_t;
inline constexpr ColorRef kColorRed = 0x0000FF;
inline constexpr ColorRef kColorGreen = 0x00FF00;

class IndexedBitmap {
 public:
  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ <= 0 || height_ <= 0; }
  // Screen rows, top row first: the storage the view shows as it stands.
  const std::vector<uint8_t>& bits() const { return bits_; }
  std::vector<uint8_t>& bits() { return bits_; }
  Palette& palette() { return palette_; }
  const Palette& palette() const { return palette_; }

  // Sizes the picture; the indexes are the caller's to write.
  void Resize(int width, int height);
  // Palette index at image coordinates; nothing outside the bitmap.
  uint8_t At(int x, int y) const;
  void SetIndex(int x, int y, uint8_t index);
  // The palette entry nearest to a COLORREF (first of equal distances).
  uint8_t NearestIndex(ColorRef color) const;
  // A line of single pixels from (x0, y0) to (x1, y1), both ends included.
  void DrawLine(int x0, int y0, int x1, int y1, ColorRef color);

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> bits_;
  Palette palette_{};
};

// The bitmap from the display buffer (source 1) or from the backup buffer
// (any other value) through the lookup table. False, bitmap unchanged, when
// the image has no buffers. The palette is not touched.
bool BuildDisplayBitmap(const FitsImage& image, int source, IndexedBitmap& bitmap);

// The display palette of an image's levels and inversion: grey ramp between
// the black and white levels, overlay colours in 253-255.
Palette MakeDisplayPalette(const FitsImage& image);

// Outline of a box with round ends, L long along the angle and W wide
// (L 0 means a circle of width W); markCentre puts index 255 at the centre.
void DrawRotatedBox(IndexedBitmap& bitmap, double x, double y, double length, double width,
                    double angleDegrees, ColorRef color, bool markCentre);
void DrawEllipseOutline(IndexedBitmap& bitmap, double x, double y, double majorAxis,
                        double minorAxis, double angleDegrees, ColorRef color, bool markCentre);
// The marked objects of the image (row 0 also in red, 2 pixels larger).
void DrawMarkedObjects(IndexedBitmap& bitmap, const FitsImage& image);
// Four red arms around (x, y), 5 to 20 pixels from it.
void DrawCrossArms(IndexedBitmap& bitmap, int x, int y);

// Everything of a document's open step that needs no window: load, stretch,
// statistics, bitmap and palette, selection cleared, the object list file
// read and the marker on its first row (at 0, 0 without one).
bool OpenImageForDisplay(FitsImage& image, const std::string& path, FitsLoadSettings& settings,
                         uint8_t invertedSwitch, IndexedBitmap& bitmap);

// The same open for a caller that shows no picture: the image and its
// levels exactly as OpenImageForDisplay leaves them, without the bitmap.
// dataUnit, when given, reads the data unit instead of the record's own
// reading of its pixels (see FitsImage::LoadFits).
bool OpenImageWithoutPicture(FitsImage& image, const std::string& path, FitsLoadSettings& settings,
                             uint8_t invertedSwitch, DataUnitReader* dataUnit = nullptr);

// The false-colour palette of the bitmap: base palette, contrast,
// brightness, rotation, mode and window, and "Palette.dat".
class FalseColourPalette {
 public:
  int paletteNumber = 0;
  int mode = 0;  // 2 logarithmic, 3 automatic levels, other plain
  int brightness = 0;
  double contrast = 0;
  int lowLevel = 0, highLevel = 255;
  int rotation = 0;
  Palette base = GreyRamp();
  std::array<int32_t, 256> histogram{};

  static Palette GreyRamp();
  void AutoDisplayLevels();
  // The 256 entries from the base palette and the settings above.
  Palette Build();
  // Palette `number` of "Palette.dat" in the current folder into the base
  // palette (0: the grey ramp); without the file the grey ramp is the
  // result and nothing else changes.
  Palette LoadFromFile(int number);
};

}  // namespace velmora::image
