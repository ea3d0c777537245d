/*
 * Holds the adjustment dialog's field texts and slider states and the rules by which steps, typed
 * values and slider reports change them. Each shift, scale error and rotation text can have a
 * MeasuredValue behind it. While the text still equals the string that was held, the getters
 * answer the exact measured number; otherwise they parse the text. FillFromSolution and Initialise
 * run first: Initialise sets the rotation and the sliders that the reports and handlers then move.
 * ApplyMatchingAdjustment reads the four values only through the getters, so an untouched field
 * passes on the unrounded solution.
 */
#include "app/core/matching_adjustment.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace velmora::app {

namespace {

// Formats into a 64-byte buffer; vsnprintf cuts longer output to fit and always ends it, so the
// result is at most 63 characters.
std::string Format(const char* format, ...) {
  char text[64];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// atof gives 0 for empty or non-numeric text, so a cleared field reads as 0.
double Value(const std::string& text) { return std::atof(text.c_str()); }

bool IsEmptyOrSign(const std::string& text) { return text.empty() || text == "+" || text == "-"; }

}  // namespace

void SliderState::SetRange(int low, int high) {
  minimum = low;
  maximum = std::max(low, high);
  SetPosition(position);
}

// Applied again by SetRange, so a position outside a new range is pulled to its nearer end.
void SliderState::SetPosition(int value) { position = std::clamp(value, minimum, maximum); }

double MatchingAdjustment::MeasuredValue::Read(const std::string& text) const {
  return held && text == shown ? value : Value(text);
}

// Example: plate scale 1.5 and scale error 0.25 give 1.5 / 0.75 = 2.0, and (2.0 - 1.5) / 2.0 gives
// back 0.25; an error of 1 or more leaves the plate scale unchanged.
double MatchedPixelSize(double plateScale, double scaleError) {
  return scaleError < 1 ? plateScale / (1 - scaleError) : plateScale;
}

void MatchingAdjustment::FillFromSolution(const stars::StarMatcher& matcher,
                                          double pixelSizeValue) {
  shiftXText = Format("%+5.0f", matcher.shiftX);
  shiftYText = Format("%+5.0f", matcher.shiftY);
  scaleErrorText = Format("%8.4f", matcher.scaleError);
  pixelSize = pixelSizeValue;
  pixelSizeText = Format("%.4f", pixelSize);
  KeepMeasuredSolution(matcher.shiftX, matcher.shiftY, matcher.scaleError);
}

void MatchingAdjustment::KeepMeasuredSolution(double shiftXValue, double shiftYValue,
                                              double scaleErrorValue) {
  shiftX_.Hold(shiftXValue, shiftXText);
  shiftY_.Hold(shiftYValue, shiftYText);
  scaleError_.Hold(scaleErrorValue, scaleErrorText);
}

// Only one correction of 360 is made: 350 + 15 = 365 becomes 5, but 730 only becomes 370.
double MatchingAdjustment::Initialise(double positionAngle, double solutionRotation) {
  magnitudeText = "22";
  double rotation = positionAngle + solutionRotation;
  if (rotation < -360) {
    rotation += 360;
  } else if (rotation > 360) {
    rotation -= 360;
  }
  rotationText = Format("%+5.1f", rotation);
  rotation_.Hold(rotation, rotationText);
  // 44 half-magnitude steps: position 44 reports +22.0, matching the initial "22".
  magnitudeSlider.SetRange(0, 44);
  magnitudeSlider.SetPosition(44);
  // Tenths of a degree, ±10 degrees around the rotation and inside ±3599; rotation 5 gives
  // -50..150 with the position at 50.
  rotationSlider.SetRange(static_cast<int>(std::max(-3599.0, (rotation - 10) * 10)),
                          static_cast<int>(std::min(3599.0, (rotation + 10) * 10)));
  rotationSlider.SetPosition(static_cast<int>(std::trunc(rotation * 10)));
  SetPixelSizeRange();
  pixelSizeText = Format("%.4f", pixelSize);
  initialPixelSize = pixelSize;
  return rotation;
}

void MatchingAdjustment::SetPixelSizeRange() {
  // Thousandths, ±1 around the pixel size and inside 0..20000: pixel size 1.2 gives 200..2200 at
  // 1200, and 0.5 gives 0 (0.1 truncated)..1500.
  pixelSizeSlider.SetRange(static_cast<int>(std::max(0.1, (pixelSize - 1) * 1000)),
                           static_cast<int>(std::min(20000.0, (pixelSize + 1) * 1000)));
  pixelSizeSlider.SetPosition(static_cast<int>(std::trunc(pixelSize * 1000)));
}

void MatchingAdjustment::SetScaleErrorFromPixelSize(double plateScale) {
  // Pixel size 2.0 against plate scale 1.5 gives (2.0 - 1.5) / 2.0 = +0.2500; the new text is
  // held, so Read answers the unrounded error.
  const double error = (pixelSize - plateScale) / pixelSize;
  scaleErrorText = Format("%+8.4f", error);
  scaleError_.Hold(error, scaleErrorText);
}

// A slider that still stands where the measured value put it reports that
// value, not its own coarser position.
void MatchingAdjustment::RotationSliderReport() {
  // Checked before rotationText is overwritten; the slider counts as untouched while it stands at
  // the measured rotation truncated to tenths.
  const bool measured =
      rotation_.held && rotationText == rotation_.shown &&
      rotationSlider.position == static_cast<int>(std::trunc(rotation_.value * 10));
  rotationText = Format("%+.1f", rotationSlider.position / 10.0);
  // Re-holding under the new text keeps the measured value: rotation 5.37 puts the slider at 53
  // and the text at "+5.4", yet Rotation() still answers 5.37.
  if (measured) rotation_.shown = rotationText;
}

void MatchingAdjustment::PixelSizeSliderReport(double plateScale) {
  const bool measured = scaleError_.held && scaleErrorText == scaleError_.shown &&
                        pixelSizeSlider.position == static_cast<int>(std::trunc(pixelSize * 1000));
  // An untouched slider keeps the exact pixel size and measured error and only reformats them, the
  // error now with its sign.
  if (measured) {
    pixelSizeText = Format("%.4f", pixelSize);
    scaleErrorText = Format("%+8.4f", scaleError_.value);
    scaleError_.shown = scaleErrorText;
    return;
  }
  // A moved slider gives the pixel size in thousandths, and the scale error follows from it.
  pixelSize = pixelSizeSlider.position / 1000.0;
  pixelSizeText = Format("%.4f", pixelSize);
  SetScaleErrorFromPixelSize(plateScale);
}

void MatchingAdjustment::MagnitudeSliderReport() {
  magnitudeText = Format("%+5.1f", magnitudeSlider.position * 0.5);
}

void MatchingAdjustment::AllSliderReports(double plateScale) {
  RotationSliderReport();
  PixelSizeSliderReport(plateScale);
  MagnitudeSliderReport();
}

bool MatchingAdjustment::StepShift(bool xAxis, int delta) {
  std::string& text = xAxis ? shiftXText : shiftYText;
  // The text is truncated before the step: "+12.7" with delta -1 gives "+11"; the result stays
  // within ±999.
  const double value = std::clamp(std::trunc(Value(text)) + delta, -999.0, 999.0);
  text = Format("%+.0f", value);
  return true;
}

bool MatchingAdjustment::TypedShift(bool xAxis) {
  std::string& text = xAxis ? shiftXText : shiftYText;
  // An empty field or a lone sign is still being typed and is not applied yet.
  if (IsEmptyOrSign(text)) return false;
  const double value = Value(text);
  // Out of range: the field is emptied and the shift counts as 0.
  if (value < -999 || value > 999) text.clear();
  return true;
}

bool MatchingAdjustment::StepRotation(int tenths) {
  // "+5.4" with one tenth up gives 55 and "+5.5"; past ±3599.9 the value starts again at 0. The
  // slider range is left as it is, so SetPosition clamps to it.
  double t = Value(rotationText) * 10 + tenths;
  if (t > 3599.9 || t < -3599.9) t = 0;
  rotationSlider.SetPosition(static_cast<int>(std::trunc(t)));
  rotationText = Format("%+.1f", t / 10);
  return true;
}

bool MatchingAdjustment::TypedRotation() {
  // An emptied field counts as rotation 0 and shows "+0".
  if (rotationText.empty()) rotationText = "+0";
  if (rotationText == "+" || rotationText == "-") return false;
  double a = Value(rotationText);
  if (a < -359.99 || a > 359.99) {
    rotationText.clear();
    a = 0;
  }
  // The slider range is recentred on the typed angle, ±10 degrees as in Initialise.
  rotationSlider.SetRange(static_cast<int>(std::max(-3599.0, (a - 10) * 10)),
                          static_cast<int>(std::min(3599.0, (a + 10) * 10)));
  rotationSlider.SetPosition(static_cast<int>(std::trunc(a * 10)));
  return true;
}

bool MatchingAdjustment::StepPixelSize(double delta, double plateScale) {
  pixelSize += delta;
  // A step down to 0.002 or less is kept but neither shown nor applied.
  if (delta < 0 && pixelSize <= 0.002) return false;
  // The scale error is computed from the new pixel size before its text and slider are updated.
  SetScaleErrorFromPixelSize(plateScale);
  pixelSizeText = Format("%.4f", pixelSize);
  pixelSizeSlider.SetPosition(static_cast<int>(std::trunc(pixelSize * 1000)));
  return true;
}

bool MatchingAdjustment::TypedPixelSize(double plateScale) {
  // An emptied field shows the pixel size the dialog opened with again.
  if (pixelSizeText.empty()) {
    pixelSizeText = Format("%.4f", initialPixelSize);
  }
  const double value = Value(pixelSizeText);
  // A value outside 0.001..20 is not applied, and pixelSize keeps its last value.
  if (value < 0.001 || value > 20) return false;
  pixelSize = value;
  SetScaleErrorFromPixelSize(plateScale);
  SetPixelSizeRange();
  return true;
}

bool MatchingAdjustment::PixelSizeFocusLost(double plateScale) {
  double value = Value(pixelSizeText);
  // Unlike the typed handler, leaving the field always applies: 0 or less becomes 0.001, 100 or
  // more becomes 1. The slider is not moved.
  if (value <= 0) value = 0.001;
  if (value >= 100) value = 1;
  pixelSize = value;
  SetScaleErrorFromPixelSize(plateScale);
  pixelSizeText = Format("%.4f", pixelSize);
  return true;
}

bool MatchingAdjustment::StepMagnitude(double delta) {
  const double m = Value(magnitudeText) + delta;
  // Only limits strictly between 0 and 30 are taken. The slider follows at two steps per magnitude
  // but stops at its maximum of 44 (22.0).
  if (m >= 30 || m <= 0) return false;
  magnitudeText = Format("%+5.1f", m);
  magnitudeSlider.SetPosition(static_cast<int>(std::trunc(2 * m)));
  return true;
}

double MatchingAdjustment::ShiftX() const { return shiftX_.Read(shiftXText); }
double MatchingAdjustment::ShiftY() const { return shiftY_.Read(shiftYText); }
double MatchingAdjustment::ScaleError() const { return scaleError_.Read(scaleErrorText); }
double MatchingAdjustment::Rotation() const { return rotation_.Read(rotationText); }
// Has no measured value behind it, so it is always parsed from the text.
double MatchingAdjustment::MagnitudeLimit() const { return Value(magnitudeText); }

void ApplyMatchingAdjustment(image::FitsImage& image, stars::StarMatcher& matcher,
                             const MatchingAdjustment& adjustment) {
  matcher.shiftX = adjustment.ShiftX();
  matcher.shiftY = adjustment.ShiftY();
  matcher.scaleError = adjustment.ScaleError();
  matcher.rotation = adjustment.Rotation();
  // The working positions are reset before being transformed with the four values stored just
  // above.
  matcher.ResetWorkingPositions();
  matcher.TransformWorkingPositions(matcher.shiftX, matcher.shiftY, matcher.scaleError,
                                    matcher.rotation);
  // Every entry up to catalogStarCount is enabled again, whatever was switched off before.
  for (int k = 0; k < matcher.catalogStarCount; ++k) matcher.enabled[k] = 1;
  image.rotation = matcher.rotation;
}

}  // namespace velmora::app
