// The matching adjustment without its window: the texts and slider states of
// the adjustment dialog, the rules by which its buttons, keys, typed values
// and slider reports change them, and the step that lays the catalogue onto
// the image with the adjusted solution. The dialog shows these values; the
// automatic matching, whose dialog closes by itself, runs the same steps.
//
// The fields show the solution rounded (whole-pixel shifts, the rotation to
// 0.1 degree, the pixel size to 0.001 on its slider), but the measured
// solution is what is applied for as long as the user leaves a value alone:
// a value is read from its text only once the text is no longer the one
// shown for the measured value.
#pragma once

#include <string>

#include "image/fits_image.h"
#include "stars/star_matcher.h"

namespace velmora::app {

struct SliderState {
  int minimum = 0, maximum = 0, position = 0;
  // Sets the range and puts the position inside it, as a slider control does.
  void SetRange(int low, int high);
  void SetPosition(int value);
};

class MatchingAdjustment {
 public:
  // Texts the Matching command fills in before the dialog opens.
  std::string shiftXText, shiftYText;  // "%+5.0f"
  std::string scaleErrorText;          // "%8.4f", later "%+8.4f"
  std::string rotationText;            // "%+5.1f", later "%+.1f"
  std::string pixelSizeText;           // "%.4f"
  std::string magnitudeText;           // "22", later "%+5.1f"
  double pixelSize = 0;
  double initialPixelSize = 0;
  SliderState rotationSlider, pixelSizeSlider, magnitudeSlider;

  // The command's texts from the matcher's solution and the pixel size; the
  // solution itself is kept as measured.
  void FillFromSolution(const stars::StarMatcher& matcher, double pixelSizeValue);
  // Keeps the measured shift and scale error behind the texts the command
  // filled in (the rotation is kept by Initialise).
  void KeepMeasuredSolution(double shiftXValue, double shiftYValue, double scaleErrorValue);
  // Opening: the rotation (position angle + solution rotation, brought into
  // -360..360 once), its text and the three sliders. Answers the rotation,
  // which the caller stores in the matcher and the image.
  double Initialise(double positionAngle, double solutionRotation);

  // Slider reports: each sets its texts from the slider position.
  void RotationSliderReport();
  void PixelSizeSliderReport(double plateScale);
  void MagnitudeSliderReport();
  void AllSliderReports(double plateScale);

  // Handlers; true when the adjustment is to be applied.
  bool StepShift(bool xAxis, int delta);  // buttons and cursor keys
  bool TypedShift(bool xAxis);            // the text was changed
  bool StepRotation(int tenths);          // "+" 1, "-" -1
  bool TypedRotation();
  bool StepPixelSize(double delta, double plateScale);
  bool TypedPixelSize(double plateScale);
  bool PixelSizeFocusLost(double plateScale);
  bool StepMagnitude(double delta);

  double ShiftX() const;
  double ShiftY() const;
  double ScaleError() const;
  double Rotation() const;
  double MagnitudeLimit() const;

 private:
  // A value behind a text: the value holds while the text is `shown`.
  struct MeasuredValue {
    double value = 0;
    std::string shown;
    bool held = false;
    void Hold(double v, const std::string& text) { value = v, shown = text, held = true; }
    double Read(const std::string& text) const;
  };

  void SetScaleErrorFromPixelSize(double plateScale);
  void SetPixelSizeRange();

  MeasuredValue shiftX_, shiftY_, rotation_, scaleError_;
};

// The pixel size a scale error implies against the plate scale the
// catalogue list was predicted with: the inverse of the dialog's
// scale error = (pixel size - plate scale) / pixel size.
double MatchedPixelSize(double plateScale, double scaleError);

// Lays the catalogue onto the image with the adjustment's shift, scale error
// and rotation: the matcher takes them, its working positions are moved,
// every catalogue star is enabled again and the image's matching rotation
// takes the rotation.
void ApplyMatchingAdjustment(image::FitsImage& image, stars::StarMatcher& matcher,
                             const MatchingAdjustment& adjustment);

}  // namespace velmora::app
