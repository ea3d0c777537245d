/*
 * Tunes and runs the star search on one document's image: the detection level, margin, minimum
 * length and the shape filter's length, width and tilt. exec calls Initialise, which derives the
 * level slider's range from the sky noise and runs a first FindStarsAgain. Later buttons and edits
 * either write the image's shape members directly and redraw the marks, or run the search again.
 * Values live in public members: ReadFields copies the widgets into them and ShowValues copies
 * them back, with updating_ set so the signals that setText and setValue fire do not rerun the
 * handlers. In manual mode, the application's manualStarParameters replace the searched results.
 */
#include "app/ui/star_tools/star_finding_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <algorithm>
#include <cmath>

#include "app/ui/catalog/catalog_commands.h"
#include "app/ui/controls/named_controls.h"
#include "app/ui/window/application.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "stars/star_alignment.h"
#include "stars/star_mask.h"

namespace velmora::app {

namespace {

QString Fmt(const char* format, double value) { return QString::asprintf(format, value); }

Application& App() { return *Application::instance(); }

// Manual star-finding values: length, width, tilt, minimum length, level.
enum ManualValue { kLength = 0, kWidth, kTilt, kMinLength, kLevel };

}  // namespace

StarFindingDialog::StarFindingDialog(ImageDocument& document, QWidget* parent)
    : QDialog(parent), document_(document) {
  setWindowTitle("Find the stars size");
  setObjectName("starFindingDialog");
  auto* grid = new QGridLayout(this);
  auto edit = [this](const char* name, bool readOnly) { return MakeEdit(this, name, readOnly); };
  auto button = [this](const char* name, const QString& text) {
    return MakeButton(this, name, text);
  };
  found_ = edit("foundText", true);
  length_ = edit("lengthEdit", false);
  width_ = edit("widthEdit", false);
  tilt_ = edit("tiltEdit", false);
  minLength_ = edit("minLengthEdit", false);
  margin_ = edit("marginEdit", false);
  background_ = edit("backgroundText", true);
  levelOffset_ = edit("levelOffsetText", true);
  threshold_ = edit("thresholdText", true);
  grid->addWidget(found_, 0, 0, 1, 4);
  int row = 1;
  // Each shape row has a label, an edit and "+"/"-" buttons whose object names Button() later
  // looks up to connect them.
  auto shapeRow = [&](const char* label, QLineEdit* e, const char* plus, const char* minus) {
    grid->addWidget(new QLabel(label, this), row, 0);
    grid->addWidget(e, row, 1);
    grid->addWidget(button(plus, "+"), row, 2);
    grid->addWidget(button(minus, "-"), row, 3);
    ++row;
  };
  shapeRow("Length", length_, "lengthUpButton", "lengthDownButton");
  shapeRow("Width", width_, "widthUpButton", "widthDownButton");
  shapeRow("Tilt", tilt_, "tiltUpButton", "tiltDownButton");
  grid->addWidget(new QLabel("Min. Length", this), row, 0);
  grid->addWidget(minLength_, row++, 1);
  grid->addWidget(new QLabel("Min. Margin", this), row, 0);
  grid->addWidget(margin_, row++, 1);
  grid->addWidget(button("findAgainButton", "Find Again"), row, 0);
  grid->addWidget(button("findAllButton", "Find All Stars"), row++, 1);
  grid->addWidget(background_, row, 0);
  grid->addWidget(new QLabel("+", this), row, 1);
  grid->addWidget(levelOffset_, row, 2);
  grid->addWidget(new QLabel("=", this), row, 3);
  grid->addWidget(threshold_, row++, 4);
  levelSlider_ = MakeSlider(this, "levelSlider");
  grid->addWidget(levelSlider_, row++, 0, 1, 5);
  grid->addWidget(new QLabel("<----  Background  level    --->", this), row++, 0, 1, 5);
  grid->addWidget(button("resetBackgroundButton", "Reset Background"), row, 0);
  optimize_ = new QCheckBox("Optimize Background", this);
  optimize_->setObjectName("optimizeBackgroundCheck");
  grid->addWidget(optimize_, row++, 1, 1, 2);
  radiusSlider_ = MakeSlider(this, "radiusSlider");
  grid->addWidget(radiusSlider_, row, 0, 1, 3);
  grid->addWidget(new QLabel(" <<---- Radius Ratio", this), row++, 3, 1, 2);
  logRadius_ = new QCheckBox("Log. Radius", this);
  logRadius_->setObjectName("logRadiusCheck");
  grid->addWidget(logRadius_, row, 0);
  manual_ = button("manualValuesButton", "Use manual data to default");
  grid->addWidget(manual_, row++, 1, 1, 3);
  grid->addWidget(button("zoomInButton", "Zoom In"), row, 0);
  grid->addWidget(button("zoomOutButton", "Zoom Out"), row, 1);
  grid->addWidget(button("zoomOneToOneButton", "1:1"), row++, 2);
  auto* ok = button("okButton", "OK");
  ok->setDefault(true);
  grid->addWidget(ok, row, 0);
  grid->addWidget(button("cancelButton", "Cancel"), row, 1);

  auto on = [this](const char* name, auto handler) {
    connect(Button(name), &QPushButton::clicked, this, handler);
  };
  // Length and width step by 0.5 and tilt by 1 degree.
  on("lengthUpButton", [this] { StepLength(0.5); });
  on("lengthDownButton", [this] { StepLength(-0.5); });
  on("widthUpButton", [this] { StepWidth(0.5); });
  on("widthDownButton", [this] { StepWidth(-0.5); });
  on("tiltUpButton", [this] { StepTilt(1); });
  on("tiltDownButton", [this] { StepTilt(-1); });
  on("findAgainButton", [this] { FindStarsAgain(); });
  on("findAllButton", [this] { FindAllStars(); });
  on("resetBackgroundButton", [this] { Initialise(); });
  on("manualValuesButton", [this] { ToggleManualValues(); });
  on("zoomInButton", [this] {
    document_.OnZoomIn();
    RedrawMarks();
  });
  on("zoomOutButton", [this] {
    document_.OnZoomOut();
    RedrawMarks();
  });
  // This sets the zoom to 1.5 and lets OnZoomOut step down from there; unlike the other two zoom
  // buttons, it does not redraw the marks.
  on("zoomOneToOneButton", [this] {
    document_.zoom = 1.5f;
    document_.OnZoomOut();
  });
  on("okButton", [this] { OnOK(); });
  on("cancelButton", [this] { OnCancelButton(); });
  connect(length_, &QLineEdit::editingFinished, this, [this] { LengthEdited(); });
  connect(width_, &QLineEdit::editingFinished, this, [this] { WidthEdited(); });
  connect(tilt_, &QLineEdit::editingFinished, this, [this] { TiltEdited(); });
  // A minimum length edit is only read into minLengthText; it takes effect at the next search.
  connect(minLength_, &QLineEdit::textChanged, this, [this] {
    if (!updating_) ReadFields();
  });
  connect(margin_, &QLineEdit::textChanged, this, [this] {
    if (!updating_) MarginChanged();
  });
  // A field left empty or holding a lone sign shows the margin in use.
  connect(margin_, &QLineEdit::editingFinished, this, [this] { ShowMargin(); });
  // Dragging the slider changes only the shown level and threshold; releasing it runs the search
  // again.
  connect(levelSlider_, &QSlider::valueChanged, this, [this](int p) {
    if (!updating_) LevelSliderMoved(p);
  });
  connect(levelSlider_, &QSlider::sliderReleased, this, [this] { FindStarsAgain(); });
  connect(radiusSlider_, &QSlider::valueChanged, this, [this](int p) {
    if (!updating_) RadiusSliderMoved(p);
  });
  connect(optimize_, &QCheckBox::clicked, this, [this] {
    ReadFields();
    FindStarsAgain();
  });
  connect(logRadius_, &QCheckBox::clicked, this, [this] {
    ReadFields();
    RedrawMarks();
    // The image's newImage flag holds the Log. Radius state, and Initialise reads it back as the
    // checkbox's starting value.
    document_.image.newImage = logRadius ? 1 : 0;
  });
}

QPushButton* StarFindingDialog::Button(const char* name) const {
  // Looks the button up by object name; an unknown name gives null.
  return findChild<QPushButton*>(name);
}

void StarFindingDialog::ReadFields() {
  lengthText = length_->text();
  widthText = width_->text();
  tiltText = tilt_->text();
  minLengthText = minLength_->text();
  foundText = found_->text();
  // Text that is not a number gives 0, and so a margin of 0.
  margin = ClampedMargin(margin_->text().toInt());
  optimizeBackground = optimize_->isChecked();
  logRadius = logRadius_->isChecked();
}

void StarFindingDialog::ShowValues() {
  updating_ = true;
  length_->setText(lengthText);
  width_->setText(widthText);
  tilt_->setText(tiltText);
  minLength_->setText(minLengthText);
  found_->setText(foundText);
  margin_->setText(QString::number(margin));
  background_->setText(QString::number(background, 'f', 1));
  levelOffset_->setText(QString::number(levelOffset, 'f', 1));
  // Only the shown threshold is capped at 65535; the member keeps its value.
  threshold_->setText(QString::number(std::min(threshold, 65535.0f), 'f', 1));
  optimize_->setChecked(optimizeBackground);
  logRadius_->setChecked(logRadius);
  updating_ = false;
}

void StarFindingDialog::RedrawMarks() {
  // With Log. Radius checked, the found stars are drawn by flux instead.
  logRadius_->isChecked() ? DrawFoundStarsByFlux(document_) : DrawFoundStars(document_);
}

void StarFindingDialog::SetParameterControlsEnabled(bool on) {
  for (QWidget* w :
       std::initializer_list<QWidget*>{length_, width_, tilt_, minLength_, margin_, levelSlider_})
    w->setEnabled(on);
  for (const char* name : {"lengthUpButton", "lengthDownButton", "widthUpButton", "widthDownButton",
                           "tiltUpButton", "tiltDownButton"})
    Button(name)->setEnabled(on);
}

void StarFindingDialog::Initialise() {
  image::FitsImage& img = document_.image;
  optimizeBackground = false;
  logRadius = img.newImage != 0;
  // Example: a 2000 x 1500 image gives 3500 / 100 = 35, which is capped to 30.
  margin = std::min((img.width + img.height) / 100, 30);
  minLengthText = Fmt("%2.1f", img.minStarLength);
  background = img.backgroundLevel;
  // The slider spans the detection level of the sky's noise three times
  // over; the search starts at it.
  const float detection = stars::DetectionLevelOffset(img, stars::PrepareDetectionPicture(img));
  // Example: detection 40 and background 1000 give c = 120, a slider range of -60 to 3120, a
  // starting offset of 40 and a threshold of 1040.
  const int c = static_cast<int>(3.0f * detection);
  updating_ = true;
  // The low end is never below -background, so background plus the slider never falls below zero.
  const int low = std::max(-(c / 2), -static_cast<int>(background));
  const int high = static_cast<int>(std::min(3.0f * background + c, 65535.0f));
  levelSlider_->setRange(low, high);
  levelOffset = c / 3.0f;
  levelSlider_->setValue(static_cast<int>(c / 3.0f));
  threshold = background + levelOffset;
  radiusSlider_->setRange(1, 100);
  // The radius slider holds tenths: a shapeFluxScale of 1.5 puts it at 15.
  radiusSlider_->setValue(static_cast<int>(img.shapeFluxScale * 10));
  radiusRatio = img.shapeFluxScale;
  updating_ = false;
  const bool manual = App().manualStarFinding == 1;
  manual_->setText(manual ? "Reactivate automatic search" : "Use manual data to default");
  SetParameterControlsEnabled(!manual);
  ShowValues();
  // Each Initialise goes back to the shape-filtered search (choice 1); Find All Stars sets 0.
  shapeFilterChoice = 1;
  FindStarsAgain();
}

int StarFindingDialog::exec() {
  Initialise();
  return QDialog::exec();
}

void StarFindingDialog::RunTrial(double length) {
  stars::RunStarFindingTrial(document_.image, margin, margin, length, shapeFilterChoice);
  document_.image.shapeFilterEnabled = 1;
}

void StarFindingDialog::FindStarsAgain() {
  image::FitsImage& img = document_.image;
  Application& app = App();
  const bool manual = app.manualStarFinding == 1;
  // e, the typed minimum length, seeds the automatic search. In manual mode, g is the stored
  // minimum length instead and no length search runs.
  double e = minLengthText.toDouble();
  double g = 0;
  if (manual) {
    levelOffset = static_cast<float>(app.manualStarParameters[kLevel]);
    threshold = levelOffset + background;
    updating_ = true;
    levelSlider_->setValue(static_cast<int>(app.manualStarParameters[kLevel]));
    updating_ = false;
    g = app.manualStarParameters[kMinLength];
  }
  stars::PrepareDetectionPicture(img);
  // The detection picture is prepared first, then the mask is cut with the current margin, level
  // offset and background option.
  stars::CutStarMask(img, margin, levelOffset, optimizeBackground);
  if (!manual) {
    // The search returns the length it kept; a kept length of zero or less skips the trial below.
    g = stars::SearchMinimumStarLength(img, margin, margin, e, shapeFilterChoice).keptLength;
    img.shapeFilterEnabled = 1;
  }
  // RunTrial runs the finding with that length and turns the shape filter on.
  if (g > 0) RunTrial(g);
  // The display is backed up before the counts and shape values are read from the image into the
  // texts.
  img.SaveDisplayToBackup();
  foundText =
      QString::asprintf(" found %5d  stars to %5d ", img.starCount, img.starCountBeforeFilter);
  lengthText = Fmt("%4.1f", img.shapeLength);
  widthText = Fmt("%4.1f", img.shapeWidth);
  tiltText = Fmt("%+4.1f", img.shapeAngle);
  // Manual mode overrides the searched shape texts and the image's shape values with the stored
  // ones.
  if (manual) {
    TakeManualValues();
  }
  ShowValues();
  RedrawMarks();
}

void StarFindingDialog::TakeManualValues() {
  const auto& m = App().manualStarParameters;
  image::FitsImage& img = document_.image;
  widthText = Fmt("%4.1f", m[kWidth]);
  lengthText = Fmt("%4.1f", m[kLength]);
  tiltText = Fmt("%+4.1f", m[kTilt]);
  minLengthText = Fmt("%2.1f", m[kMinLength]);
  img.shapeWidth = static_cast<float>(m[kWidth]);
  img.shapeLength = static_cast<float>(m[kLength]);
  img.shapeAngle = static_cast<float>(m[kTilt]);
  img.minStarLength = m[kMinLength];
}

void StarFindingDialog::ShowShapeValue(QLineEdit* edit, QString& text, float& member, double value,
                                       const char* format) {
  // The text is formatted from the value, the image member takes it as a float, and the marks are
  // redrawn; callers pass values already clamped or wrapped.
  text = Fmt(format, value);
  edit->setText(text);
  member = static_cast<float>(value);
  RedrawMarks();
}

void StarFindingDialog::StepLength(double delta) {
  image::FitsImage& img = document_.image;
  const double length = img.shapeLength + delta;
  // A step is refused once it would reach 500 going up or 2 going down, so stepping keeps the
  // length strictly between them.
  if (delta > 0 ? length >= 500 : length <= 2) return;
  ShowShapeValue(length_, lengthText, document_.image.shapeLength, length, "%4.1f");
}

void StarFindingDialog::StepWidth(double delta) {
  image::FitsImage& img = document_.image;
  const double width = img.shapeWidth + delta;
  // Going down, a width of exactly 2 is still allowed (2.5 - 0.5 = 2.0); going up, 20 is refused.
  if (delta > 0 ? width >= 20 : width < 2) return;
  ShowShapeValue(width_, widthText, document_.image.shapeWidth, width, "%4.1f");
}

void StarFindingDialog::StepTilt(double delta) {
  image::FitsImage& img = document_.image;
  double tilt = img.shapeAngle + delta;
  // Wraps the tilt into (-89.9, 90.1]: 90 + 1 gives -89, and -89.5 - 1 gives 89.5.
  if (tilt > 90.1) tilt -= 180;
  if (tilt < -89.9) tilt += 180;
  ShowShapeValue(tilt_, tiltText, document_.image.shapeAngle, tilt, "%+4.1f");
}

void StarFindingDialog::LengthEdited() {
  ReadFields();
  // A typed length is clamped to 2..500; text that is not a number reads as 0 and becomes 2.
  const double length = std::clamp(lengthText.toDouble(), 2.0, 500.0);
  ShowShapeValue(length_, lengthText, document_.image.shapeLength, length, "%4.1f");
}

void StarFindingDialog::WidthEdited() {
  ReadFields();
  const double width = std::clamp(widthText.toDouble(), 2.0, 20.0);
  ShowShapeValue(width_, widthText, document_.image.shapeWidth, width, "%4.1f");
}

void StarFindingDialog::TiltEdited() {
  ReadFields();
  double tilt = tiltText.toDouble();
  // A huge typed value would take a long walk; the result is the same modulo 180.
  if (!std::isfinite(tilt)) tilt = 0;
  // fmod keeps the sign and caps the loops below at about ten turns. Example: 1000 stays 1000,
  // then 180 is taken off six times to give -80.
  tilt = std::fmod(tilt, 1800.0);
  while (tilt > 90.1) tilt -= 180;
  while (tilt < -89.9) tilt += 180;
  ShowShapeValue(tilt_, tiltText, document_.image.shapeAngle, tilt, "%+4.1f");
}

int StarFindingDialog::ClampedMargin(int typed) const {
  const int width = document_.image.width;
  if (typed < 0) return 0;
  // A margin over a quarter of the width becomes a fifth of it. Example: width 1000 turns 300 into
  // 200, but 250 stays. A negative margin becomes 0.
  if (typed > width / 4) return width / 5;
  return typed;
}

void StarFindingDialog::MarginChanged() {
  ReadFields();
  // The field shows the margin the searches use: a clamped number replaces
  // the typed one at once.
  bool number = false;
  const int typed = margin_->text().toInt(&number);
  // Only a number that differs from the clamped margin is replaced at once; an empty field or a
  // lone sign waits for editingFinished.
  if (number && typed != margin) ShowMargin();
}

void StarFindingDialog::ShowMargin() {
  updating_ = true;
  margin_->setText(QString::number(margin));
  updating_ = false;
}

void StarFindingDialog::FindAllStars() {
  // Choice 0 stays in force for later Find Again presses until Initialise sets 1 again.
  shapeFilterChoice = 0;
  FindStarsAgain();
}

void StarFindingDialog::LevelSliderMoved(int position) {
  // The threshold is the slider position added to the background.
  levelOffset = static_cast<float>(position);
  threshold = position + background;
  ShowValues();
}

void StarFindingDialog::RadiusSliderMoved(int position) {
  // Example: position 15 gives a ratio of 1.5, which goes into the image's shapeFluxScale before
  // the marks are redrawn.
  radiusRatio = position / 10.0f;
  ShowValues();
  document_.image.shapeFluxScale = radiusRatio;
  RedrawMarks();
}

void StarFindingDialog::ToggleManualValues() {
  Application& app = App();
  auto& m = app.manualStarParameters;
  // Turning manual mode on stores the current fields and level slider in manualStarParameters and
  // disables the controls; no search runs.
  if (app.manualStarFinding == 0) {
    ReadFields();
    manual_->setText("Reactivate automatic search");
    app.manualStarFinding = 1;
    m[kLength] = lengthText.toDouble();
    m[kWidth] = widthText.toDouble();
    m[kMinLength] = minLengthText.toDouble();
    m[kTilt] = tiltText.toDouble();
    m[kLevel] = levelSlider_->value();
    SetParameterControlsEnabled(false);
    return;
  }
  // Turning manual mode off applies the stored values to the image and level instead of running a
  // new search.
  manual_->setText("Use manual data to default");
  app.manualStarFinding = 0;
  TakeManualValues();
  levelOffset = static_cast<float>(m[kLevel]);
  threshold = levelOffset + background;
  updating_ = true;
  levelSlider_->setValue(static_cast<int>(m[kLevel]));
  updating_ = false;
  ShowValues();
  RedrawMarks();
  SetParameterControlsEnabled(true);
}

void StarFindingDialog::OnOK() {
  ReadFields();
  ShowValues();
  image::FitsImage& img = document_.image;
  // OK writes the minimum length back to the image and stores the Log. Radius state in newImage.
  img.minStarLength = minLengthText.toDouble();
  img.RefreshDisplay();
  RedrawMarks();
  img.newImage = logRadius ? 1 : 0;
  accept();
}

void StarFindingDialog::OnCancelButton() {
  // Cancel clears the found-star count and the catalogue overlay before closing.
  document_.image.starCount = 0;
  document_.catalogOverlay = 0;
  document_.RefreshViews();
  reject();
}

}  // namespace velmora::app
