// HistogramDialog: the "Histogram" dialog of an image. Shows the level
// histogram in the colours of the display palette and moves the black and
// white display levels with the "Light" and "Bright" sliders and a
// two-thumb range slider, switches between linear and not-linear stretching
// and can give the same display to every open image. Every change shows at
// once in the image window.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "app/core/histogram_levels.h"
#include "image/display_bitmap.h"
#include "platform/qt/range_slider.h"

namespace velmora::app {

class ImageDocument;

class HistogramDialog : public QDialog {
  Q_OBJECT
 public:
  explicit HistogramDialog(QWidget* parent = nullptr);

  ImageDocument* document = nullptr;
  int lowLevel = 0, highLevel = 0, levelSpan = 0;
  int startLow = 0, startHigh = 0;
  double rangeLowValue = 0, rangeHighValue = 0;
  int applyToAll = 0;
  int stretchChoice = 0;
  bool firstStretch = true;
  image::IndexedBitmap histogramBitmap;

  int exec() override;
  void OnInitDialog();
  void OnFullRange();
  void OnLinearStretching();
  void OnNotLinearStretching();
  void OnLightSlider(int position);
  void OnBrightSlider(int position);
  void OnRangeChanged();
  void ApplyToAll(int rebuild);
  void RedrawHistogram();
  void OnOk();

  QSlider* lightSlider;                // 11036
  QSlider* brightSlider;               // 11037
  platform::RangeSlider* rangeSlider;  // 1095
  QCheckBox* applyToAllCheck;          // 1002
  QPushButton* fullRangeButton;        // 1030
  QPushButton* linearButton;           // 1031
  QPushButton* notLinearButton;        // 11040
  QPushButton* okButton;               // 1
  QLabel* histogramLabel;

 private:
  void StoreLevels();
  void SetControls();
  HistogramLevels Levels() const { return {lowLevel, highLevel, levelSpan}; }
  void TakeLevels(const HistogramLevels& levels);
  // After a slider moved: the image, the range slider and the picture follow.
  void ShowSliderLevels(const HistogramLevels& levels);
};

// The histogram dialog for a document, shown modally.
void RunHistogramDialog(ImageDocument& document, QWidget* parent = nullptr);

// The 8-bit picture of an indexed bitmap, screen rows top first.
QImage IndexedBitmapToImage(const image::IndexedBitmap& bitmap);

}  // namespace velmora::app
