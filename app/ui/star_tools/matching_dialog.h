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
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ShowValues();
  void ReadFields();
  void Apply(bool apply);
  bool ControlDown() const;

  ImageDocument& document_;
  stars::StarMatcher& matcher_;
  QLineEdit *shiftX_, *shiftY_, *rotation_, *pixelSize_, *magnitude_, *find_, *create_;
  QSlider *rotationSlider_, *pixelSlider_, *magnitudeSlider_;
  QTimer timer_;
  bool updating_ = false;
};

}  // namespace velmora::app
