/*
 * Shows an image's level histogram and lets the user set the black and white display levels and
 * the stretch mode, updating the display at each change. The levels live in lowLevel and
 * highLevel, with levelSpan their difference, and StoreLevels writes them into the document's
 * image as soon as any control moves. The three sliders are kept in step, with signal blockers so
 * that setting one from code does not re-enter its handler. With "Apply to all Images" ticked,
 * range changes and OK copy the stretch, levels and inversion to every document. document must be
 * set before exec.
 */
#include "app/ui/settings/histogram_dialog.h"

#include <QGridLayout>
#include <QSignalBlocker>
#include <cstring>

#include "app/ui/controls/dialog_fields.h"
#include "app/ui/controls/named_controls.h"
#include "app/ui/window/application.h"
#include "app/ui/window/image_document.h"

namespace velmora::app {

QImage IndexedBitmapToImage(const image::IndexedBitmap& bitmap) {
  if (bitmap.empty()) return {};
  QImage picture(bitmap.width(), bitmap.height(), QImage::Format_Indexed8);
  // All 256 palette entries are read, one colour per index value.
  QList<QRgb> colours(256);
  for (int i = 0; i < 256; ++i) {
    const image::PaletteEntry& e = bitmap.palette()[i];
    colours[i] = qRgb(e.red, e.green, e.blue);
  }
  picture.setColorTable(colours);
  // QImage pads each row to a multiple of 4 bytes, so rows are copied one at a time: a 250-pixel
  // row takes 250 bytes in the bitmap but 252 in the QImage.
  for (int y = 0; y < bitmap.height(); ++y) {
    std::memcpy(picture.scanLine(y),
                bitmap.bits().data() + static_cast<std::size_t>(y) * bitmap.width(),
                bitmap.width());
  }
  return picture;
}

HistogramDialog::HistogramDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Histogram");
  auto* grid = new QGridLayout(this);
  histogramLabel = new QLabel(this);
  histogramLabel->setFixedSize(kHistogramWidth, kHistogramHeight);
  grid->addWidget(histogramLabel, 0, 0, 3, 3);
  lightSlider = MakeSlider(this, "lightSlider", Qt::Vertical);
  brightSlider = MakeSlider(this, "brightSlider", Qt::Vertical);
  grid->addWidget(new QLabel("Light"), 0, 3);
  grid->addWidget(new QLabel("Bright"), 0, 4);
  grid->addWidget(lightSlider, 1, 3, 2, 1);
  grid->addWidget(brightSlider, 1, 4, 2, 1);
  rangeSlider = new platform::RangeSlider(this);
  rangeSlider->setObjectName("rangeSlider");
  grid->addWidget(rangeSlider, 3, 0, 1, 3);
  applyToAllCheck = new QCheckBox("Apply to all Images", this);
  applyToAllCheck->setObjectName("applyToAllCheck");
  grid->addWidget(applyToAllCheck, 4, 0);
  fullRangeButton = MakeButton(this, "fullRangeButton", "Full Range");
  linearButton = MakeButton(this, "linearButton", "Linear Stretching");
  notLinearButton = MakeButton(this, "notLinearButton", "Not Linear Stretching");
  okButton = MakeButton(this, "okButton", "OK");
  okButton->setDefault(true);
  grid->addWidget(fullRangeButton, 4, 1);
  grid->addWidget(linearButton, 5, 0);
  grid->addWidget(notLinearButton, 5, 1);
  grid->addWidget(okButton, 5, 3, 1, 2);

  connect(lightSlider, &QSlider::valueChanged, this, &HistogramDialog::OnLightSlider);
  connect(brightSlider, &QSlider::valueChanged, this, &HistogramDialog::OnBrightSlider);
  connect(rangeSlider, &platform::RangeSlider::rangeChanged, this,
          &HistogramDialog::OnRangeChanged);
  connect(applyToAllCheck, &QCheckBox::clicked, this,
          [this] { applyToAll = applyToAllCheck->isChecked() ? 1 : 0; });
  connect(fullRangeButton, &QPushButton::clicked, this, &HistogramDialog::OnFullRange);
  connect(linearButton, &QPushButton::clicked, this, &HistogramDialog::OnLinearStretching);
  connect(notLinearButton, &QPushButton::clicked, this, &HistogramDialog::OnNotLinearStretching);
  connect(okButton, &QPushButton::clicked, this, &HistogramDialog::OnOk);
}

int HistogramDialog::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void HistogramDialog::OnInitDialog() {
  applyToAll = 0;
  applyToAllCheck->setChecked(false);
  image::FitsImage& image = document->image;
  stretchChoice = image.stretchMode;
  setWindowTitle("Image Istogram");
  lowLevel = image.blackLevel;
  highLevel = image.whiteLevel;
  startLow = lowLevel;
  startHigh = highLevel;
  // Black 30 and white 200, for example, give a span of 170, the value the bright slider shows.
  levelSpan = highLevel - lowLevel;
  rangeSlider->SetMinMax(0.0, 252.0);
  rangeSlider->SetRange(lowLevel, highLevel);
  {
    // Blocked so that setting the ranges and values does not call OnLightSlider or OnBrightSlider,
    // which would store levels before the dialog is set up.
    const QSignalBlocker quietLight(lightSlider), quietBright(brightSlider);
    lightSlider->setRange(0, 251);
    lightSlider->setValue(lowLevel);
    brightSlider->setRange(1, 250);
    brightSlider->setValue(levelSpan);
  }
  histogramBitmap.Resize(kHistogramWidth, kHistogramHeight);
  if (document->displayBitmap) histogramBitmap.palette() = document->displayBitmap->palette();
  // firstStretch makes the not-linear stretch run below keep the image's own levels; later presses
  // of that button reset them to 20 and 220.
  firstStretch = true;
  if (stretchChoice == image::kStretchLinear) {
    OnLinearStretching();
  } else {
    OnNotLinearStretching();
  }
}

void HistogramDialog::StoreLevels() {
  document->image.blackLevel = lowLevel;
  document->image.whiteLevel = highLevel;
}

void HistogramDialog::SetControls() {
  levelSpan = highLevel - lowLevel;
  // Only the two vertical sliders are blocked here; the bright slider's range is set to 4 to 253,
  // not the 1 to 250 set on opening.
  const QSignalBlocker quietLight(lightSlider), quietBright(brightSlider);
  lightSlider->setValue(lowLevel);
  brightSlider->setRange(4, 253);
  brightSlider->setValue(levelSpan);
  rangeSlider->SetRange(lowLevel, highLevel);
}

void HistogramDialog::TakeLevels(const HistogramLevels& levels) {
  lowLevel = levels.low;
  highLevel = levels.high;
  levelSpan = levels.span;
}

void HistogramDialog::OnFullRange() {
  lowLevel = 0;
  highLevel = 253;
  StoreLevels();
  SetControls();
  document->ApplyDisplayPalette();
  RedrawHistogram();
}

void HistogramDialog::OnLinearStretching() {
  StoreLevels();
  SetControls();
  image::FitsImage& image = document->image;
  stretchChoice = image::kStretchLinear;
  image.stretchMode = image::kStretchLinear;
  image.ComputeHistogramStats();
  // The table is built over the full 16-bit range, 0 to 65535, after the statistics are computed.
  image.minLevel = 0;
  image.maxLevel = 65535;
  image.BuildDisplayLut(image::kStretchLinear);
  document->BuildDisplayBitmap(1);
  document->ApplyDisplayPalette();
  RedrawHistogram();
}

void HistogramDialog::OnNotLinearStretching() {
  if (firstStretch) {
    firstStretch = false;
  } else {
    lowLevel = 20;
    highLevel = 220;
  }
  StoreLevels();
  SetControls();
  image::FitsImage& image = document->image;
  stretchChoice = image::kStretchLogistic;
  image.stretchMode = image::kStretchLogistic;
  image.ComputeHistogramStats();
  document->BuildDisplayBitmap(1);
  RedrawHistogram();
}

void HistogramDialog::OnLightSlider(int position) {
  HistogramLevels levels = Levels();
  // The levels object works out the new low and high from the slider position; the result is
  // stored and drawn without moving the other vertical slider.
  levels.LightSliderMoved(position);
  ShowSliderLevels(levels);
}

void HistogramDialog::OnBrightSlider(int position) {
  HistogramLevels levels = Levels();
  levels.BrightSliderMoved(position);
  ShowSliderLevels(levels);
}

void HistogramDialog::ShowSliderLevels(const HistogramLevels& levels) {
  TakeLevels(levels);
  StoreLevels();
  rangeSlider->SetRange(lowLevel, highLevel);
  document->ApplyDisplayPalette();
  RedrawHistogram();
}

void HistogramDialog::OnRangeChanged() {
  double l = rangeSlider->left(), r = rangeSlider->right();
  // In inverted mode the ends are swapped and negated: left -200 and right -50 give l = 50 and r =
  // 200.
  if (rangeSlider->invertedMode()) {
    l = -rangeSlider->right();
    r = -rangeSlider->left();
  }
  rangeLowValue = l;
  rangeHighValue = r;
  HistogramLevels levels = Levels();
  levels.RangeChanged(l, r);
  TakeLevels(levels);
  StoreLevels();
  {
    const QSignalBlocker quietLight(lightSlider), quietBright(brightSlider);
    // The vertical sliders follow the range, blocked so that they do not start their own handlers.
    brightSlider->setValue(highLevel - lowLevel);
    lightSlider->setValue(lowLevel);
  }
  document->ApplyDisplayPalette();
  RedrawHistogram();
  // Passing 0 gives the other documents the new levels and redraws them, but does not refresh
  // their views as OK does.
  ApplyToAll(0);
}

void HistogramDialog::ApplyToAll(int rebuild) {
  if (applyToAll != 1) return;
  // The levels and inversion chosen here, taken before any table is rebuilt
  // (rebuilding a table resets the levels of its image).
  const int black = document->image.blackLevel;
  const int white = document->image.whiteLevel;
  const uint8_t inverted = document->image.displayInverted;
  for (ImageDocument* doc : Application::instance()->Documents()) {
    // Each document that Documents() returns takes the stretch and has its table rebuilt before
    // the saved levels and inversion are put back; only OK passes rebuild 1.
    doc->image.stretchMode = stretchChoice;
    doc->image.BuildDisplayLut(stretchChoice);
    doc->image.blackLevel = black;
    doc->image.whiteLevel = white;
    doc->image.displayInverted = inverted;
    doc->ApplyDisplayPalette();
    if (rebuild == 1) doc->RefreshViews();
    doc->UpdateAllViews(0);
  }
}

void HistogramDialog::RedrawHistogram() {
  // Without a display bitmap there is no palette to draw with, so the picture keeps its last
  // content.
  if (!document->displayBitmap) return;
  DrawLevelHistogram(document->image.levelHistogram, document->displayBitmap->palette(),
                     histogramBitmap);
  histogramLabel->setPixmap(QPixmap::fromImage(IndexedBitmapToImage(histogramBitmap)));
}

void HistogramDialog::OnOk() {
  // The levels are already in this image, so OK spreads them to the other documents and refreshes
  // their views only when the box is ticked.
  ApplyToAll(1);
  accept();
}

void RunHistogramDialog(ImageDocument& document, QWidget* parent) {
  HistogramDialog dialog(parent);
  dialog.document = &document;
  dialog.exec();
}

}  // namespace velmora::app
