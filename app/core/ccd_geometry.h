// The camera geometry of an image: pixel size (micrometres), focal length
// (millimetres) and plate scale (arcseconds per pixel), tied by
// scale = 206.265 x pixel size / focal length. The CCD pixel size dialog's
// texts and rules live here without a window; the dialog shows them.
#pragma once

#include <string>

#include "image/fits_image.h"

namespace velmora::app {

inline constexpr double kArcsecPerRadianPerMillimetre = 206.265;  // arcsec per µm/mm
inline constexpr const char* kInvalidFocalLengthText = "Invalid focal length ";

// "%8.2f x %8.2f": the field of view in arcminutes.
std::string FieldSizeText(double width, double height, double scale);

struct CcdSizeForm {
  std::string scaleText;        // arcseconds per pixel
  std::string pixelSizeText;    // micrometres
  std::string focalLengthText;  // millimetres
  std::string fieldText;        // read-only
  int imageWidth = 0, imageHeight = 0;

  // While one of the three input fields is typed in, the others follow its
  // value: a new pixel size keeps the scale (the focal length follows), a
  // new focal length keeps the pixel size (the scale follows), a new scale
  // keeps the pixel size (the focal length follows). A value out of range
  // is computed with its limit; the typed field itself is never rewritten.
  void OnPixelSizeChanged();
  void OnFocalLengthChanged();
  void OnScaleChanged();
  // Leaving the pixel-size or focal-length field (or OK): a value out of
  // range is replaced by its limit in the field, and the others follow.
  void OnPixelSizeLeft();
  void OnFocalLengthLeft();
};

// The form as the "CCD Pixel Size" command fills it from an image.
CcdSizeForm CcdSizeFormForImage(const image::FitsImage& image);

// OK: the image takes the pixel size and focal length, its scale follows
// from them, and the scale, pixel-size and focal-length cards of its header
// text are rewritten where it has them. False (nothing changed, message
// shown) when the focal length is not above 0: the scale would be infinite.
bool ApplyCcdGeometry(const CcdSizeForm& form, image::FitsImage& image);

// Overwrites the 20 characters that start 10 after the first place where
// key occurs in the header text (the value field of a card) with value.
// Cards are never added; nothing is written past the header. False when
// the key does not occur.
bool WriteHeaderCardValue(image::FitsImage& image, const std::string& key,
                          const std::string& value);

}  // namespace velmora::app
