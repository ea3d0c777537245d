/*
 * Keeps the three linked texts of the CCD pixel size dialog consistent, and writes the accepted
 * geometry into an image and its header. Each Changed handler reads its driving text, clamps that
 * value for the computation, and rewrites the dependent text and the field text. The Left handlers
 * first put an out-of-range value back into its field as the limit, then run the matching Changed
 * handler. ApplyCcdGeometry checks the focal length, sets the image's fields, and then overwrites
 * the header cards that are already there through WriteHeaderCardValue.
 */
#include "app/core/ccd_geometry.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "app/core/text_printf.h"
#include "image/coord_text.h"
#include "platform/message_service.h"

namespace velmora::app {
namespace {

double Value(const std::string& text) { return image::LeadingDecimal(text); }

// A card value right-aligned in 20 characters.
std::string CardValue(const char* format, double value) {
  // Shorter text is padded on the left to 20 characters, and longer text is cut to its first 20.
  std::string text = FormatText(format, value);
  if (text.size() < 20) text.insert(0, 20 - text.size(), ' ');
  return text.substr(0, 20);
}

}  // namespace

std::string FieldSizeText(double width, double height, double scale) {
  // Pixels times arcseconds per pixel, divided by 60, gives arcminutes: 1000 pixels at 1.5 gives "
  // 25.00".
  return FormatText("%8.2f x %8.2f", width * scale / 60.0, height * scale / 60.0);
}

namespace {

constexpr double kMinPixelSize = 1, kMaxPixelSize = 99;
constexpr double kMinFocalLength = 1, kMaxFocalLength = 100000;

}  // namespace

void CcdSizeForm::OnPixelSizeChanged() {
  const double p = std::clamp(Value(pixelSizeText), kMinPixelSize, kMaxPixelSize);
  const double s = Value(scaleText);
  // The focal length is 206.265 x pixel size / scale: 9 micrometres at 1.5 arcseconds per pixel
  // gives 1237.59 mm.
  focalLengthText = FormatText("%6f", p * kArcsecPerRadianPerMillimetre / s);
  fieldText = FieldSizeText(imageWidth, imageHeight, s);
}

void CcdSizeForm::OnPixelSizeLeft() {
  const double p = Value(pixelSizeText);
  if (p < kMinPixelSize || p > kMaxPixelSize) {
    pixelSizeText = FormatText("%5.2f", std::clamp(p, kMinPixelSize, kMaxPixelSize));
  }
  OnPixelSizeChanged();
}

void CcdSizeForm::OnFocalLengthChanged() {
  const double f = std::clamp(Value(focalLengthText), kMinFocalLength, kMaxFocalLength);
  // The scale is pixel size x 206.265 / focal length: 9 micrometres at 1000 mm gives 1.85639.
  const double s = Value(pixelSizeText) * (kArcsecPerRadianPerMillimetre / f);
  scaleText = FormatText("%8.5f", s);
  fieldText = FieldSizeText(imageWidth, imageHeight, s);
}

void CcdSizeForm::OnFocalLengthLeft() {
  const double f = Value(focalLengthText);
  if (f < kMinFocalLength || f > kMaxFocalLength) {
    focalLengthText = FormatText("%6f", std::clamp(f, kMinFocalLength, kMaxFocalLength));
  }
  OnFocalLengthChanged();
}

void CcdSizeForm::OnScaleChanged() {
  // The typed text stays as it is; only the computation is kept in range.
  const double s = std::clamp(Value(scaleText), 0.01, 100.0);
  focalLengthText = FormatText("%6f", Value(pixelSizeText) * kArcsecPerRadianPerMillimetre / s);
  fieldText = FieldSizeText(imageWidth, imageHeight, s);
}

CcdSizeForm CcdSizeFormForImage(const image::FitsImage& image) {
  CcdSizeForm form;
  form.imageWidth = image.width;
  form.imageHeight = image.height;
  form.pixelSizeText = FormatText("%5.2f", image.pixelSizeX);
  form.focalLengthText = FormatText("%8.5f", image.focalLength);
  form.scaleText = FormatText("%8.5f", image.scaleX);
  form.fieldText = FieldSizeText(image.width, image.height, image.scaleX);
  return form;
}

bool ApplyCcdGeometry(const CcdSizeForm& form, image::FitsImage& image) {
  const double pixelSize = Value(form.pixelSizeText);
  const double focalLength = Value(form.focalLengthText);
  // The test is written negated so that a NaN reading is refused as well.
  if (!(focalLength > 0)) {
    platform::ShowMessage(kInvalidFocalLengthText);
    return false;
  }
  image.pixelSizeX = pixelSize;
  image.pixelSizeY = pixelSize;
  image.focalLength = focalLength;
  // The scale is recomputed from the new pixel size and focal length, not taken from the form's
  // scale text.
  image.scaleX = kArcsecPerRadianPerMillimetre / image.focalLength * image.pixelSizeX;
  image.scaleY = kArcsecPerRadianPerMillimetre / image.focalLength * image.pixelSizeY;

  const std::string scale = CardValue("%20.3f", image.scaleX);
  // A key that is missing from the header is skipped, because the false result is ignored.
  for (const char* key : {"SECPIX1 ", "SECPIX2 ", "PIXSCAL1", "PIXSCAL2", "CCDSCALE"}) {
    WriteHeaderCardValue(image, key, scale);
  }
  const std::string size = CardValue("%20.3f", image.pixelSizeX);
  for (const char* key : {"XPIXSZ", "YPIXSZ", "XPIXELSZ", "YPIXELSZ", "PIXSIZE1", "PIXSIZE2"}) {
    WriteHeaderCardValue(image, key, size);
  }
  // These two cards hold the pixel size in metres, as the reader takes them.
  const std::string metres = CardValue("%20.6E", image.pixelSizeX * 1e-6);
  for (const char* key : {"CCDXPIXE", "CCDYPIXE"}) WriteHeaderCardValue(image, key, metres);
  // The focal length is written rounded to whole millimetres.
  const std::string focal = CardValue("%20.0f", image.focalLength);
  for (const char* key : {"TELFOCUS", "FOCALLEN"}) WriteHeaderCardValue(image, key, focal);
  return true;
}

bool WriteHeaderCardValue(image::FitsImage& image, const std::string& key,
                          const std::string& value) {
  // The search is limited to headerLength, which is clamped to at least 0 and to no more than the
  // stored text. A negative length therefore finds nothing.
  const std::size_t length =
      std::min(static_cast<std::size_t>(std::max(image.headerLength, 0)), image.headerText.size());
  const std::string_view header(image.headerText.data(), length);
  const std::size_t at = header.find(key);
  if (at == std::string_view::npos) return false;
  // In a FITS card the keyword fills columns 1 to 8 and "= " fills 9 and 10, so the value field of
  // a card starting at the key begins 10 further on.
  const std::size_t start = at + 10;
  // A value shorter than 20 characters leaves the rest of the old field in place.
  for (std::size_t i = 0; i < 20 && i < value.size() && start + i < length; ++i) {
    image.headerText[start + i] = value[i];
  }
  return true;
}

}  // namespace velmora::app
