// "Find the stars size": star finding on a document's image tuned by hand,
// with the found stars drawn after every search.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSlider;

namespace velmora::app {

class ImageDocument;

class StarFindingDialog : public QDialog {
  Q_OBJECT
 public:
  StarFindingDialog(ImageDocument& document, QWidget* parent = nullptr);

  // The texts of the fields; the command sets some before the run.
  QString lengthText, widthText, tiltText, minLengthText, foundText;
  float background = 0, levelOffset = 0, threshold = 0;
  float radiusRatio = 0;
  int margin = 0;
  bool optimizeBackground = false, logRadius = true;
  // 1: searches remove the stars off the typical shape.
  uint8_t shapeFilterChoice = 1;

  // Initialisation (also "Reset Background") and the search.
  void Initialise();
  int exec() override;
  void FindStarsAgain();

  // Handlers, public so that tests can drive them directly.
  void StepLength(double delta);
  void StepWidth(double delta);
  void StepTilt(double delta);
  void LengthEdited();
  void WidthEdited();
  void TiltEdited();
  void MarginChanged();
  void FindAllStars();
  void LevelSliderMoved(int position);
  void RadiusSliderMoved(int position);
  void ToggleManualValues();
  void OnOK();
  void OnCancelButton();

  QLineEdit* foundEdit() const { return found_; }
  QLineEdit* lengthEdit() const { return length_; }
  QLineEdit* widthEdit() const { return width_; }
  QLineEdit* tiltEdit() const { return tilt_; }
  QLineEdit* minLengthEdit() const { return minLength_; }
  QLineEdit* marginEdit() const { return margin_; }
  QPushButton* Button(const char* name) const;
  QSlider* levelSlider() const { return levelSlider_; }
  QSlider* radiusSlider() const { return radiusSlider_; }
  QCheckBox* optimizeCheck() const { return optimize_; }
  QCheckBox* logRadiusCheck() const { return logRadius_; }

 private:
  void ReadFields();
  // The margin a typed number stands for: 0 for a negative one, a fifth of
  // the image width for one above a quarter of it.
  int ClampedMargin(int typed) const;
  void ShowMargin();
  void ShowValues();
  void RedrawMarks();
  void SetParameterControlsEnabled(bool on);
  // The application's manual values into the texts and the image.
  void TakeManualValues();
  void RunTrial(double length);
  // A typical-shape value: its text, its field, the image's member, the marks.
  void ShowShapeValue(QLineEdit* edit, QString& text, float& member, double value,
                      const char* format);

  ImageDocument& document_;
  QLineEdit *length_, *width_, *tilt_, *minLength_, *found_, *margin_;
  QLineEdit *background_, *levelOffset_, *threshold_;
  QSlider *levelSlider_, *radiusSlider_;
  QCheckBox *optimize_, *logRadius_;
  QPushButton* manual_;
  bool updating_ = false;
};

}  // namespace velmora::app
