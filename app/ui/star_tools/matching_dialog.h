// "Matching ": the catalogue matching's solution, corrected by hand while the
// catalogue stars are redrawn after every change. The numbers and texts live
// in a MatchingAdjustment; this window shows them.
#pragma once

#include <QDialog>
#include <QTimer>

#include "app/core/matching_adjustment.h"
#include "image/display_bitmap.h"

class QLineEdit;
class QSlider;
class QPushButton;

namespace velmora::app {

class ImageDocument;

class MatchingDialog : public QDialog {
  Q_OBJECT
 public:
  MatchingDialog(ImageDocument& document, stars::StarMatcher& matcher, QWidget* parent = nullptr);
  ~MatchingDialog() override;

  // Filled by the Matching command before the run.
  MatchingAdjustment adjustment;
  double solutionRotation = 0;
  QString findText, createText;
  image::Palette palette{};
  uint8_t editHasFocus = 0;

  int exec() override;
  void Initialise();
  void ApplyMatchingAdjustment();
  // Shift buttons and cursor keys: step 10 with the left Ctrl key held.
  void StepShift(bool xAxis, int sign);
  void OnOK();
  // Whether the user moved the solution (shift, turn or scale) away from the
  // one the dialog opened with.
  bool SolutionChangedByHand() const;
  // Ctrl state as the keys and buttons see it (tests set it).
  bool controlHeld = false;

  QLineEdit* shiftXEdit() const { return shiftX_; }
  QLineEdit* shiftYEdit() const { return shiftY_; }
  QLineEdit* rotationEdit() const { return rotation_; }
  QLineEdit* pixelSizeEdit() const { return pixelSize_; }
  QSlider* rotationSlider() const { return rotationSlider_; }
  QSlider* pixelSizeSlider() const { return pixelSlider_; }
  QSlider* magnitudeSlider() const { return magnitudeSlider_; }
  QPushButton* Button(const char* name) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowValues();
  void ReadFields();
  void Apply(bool apply);
  bool ControlDown() const;
  // Every key press of the dialog, whatever has the focus: the cursor keys
  // shift the catalogue unless an edit field is being typed in; Enter.
  bool OnKey(QKeyEvent& key, QWidget* focus);

  ImageDocument& document_;
  stars::StarMatcher& matcher_;
  QLineEdit *shiftX_, *shiftY_, *rotation_, *pixelSize_, *magnitude_, *find_, *create_;
  QSlider *rotationSlider_, *pixelSlider_, *magnitudeSlider_;
  QTimer timer_;
  bool updating_ = false;
  QLineEdit* typingIn_ = nullptr;  // the field whose typing is being handled
  bool accepted_ = false;          // OK has closed the dialog
  // The solution once the dialog had opened: shift x, shift y, scale error, rotation.
  double opened_[4] = {0, 0, 0, 0};
};

}  // namespace velmora::app
