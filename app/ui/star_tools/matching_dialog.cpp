#include "app/ui/star_tools/matching_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "app/ui/catalog/catalog_commands.h"
#include "app/ui/controls/star_tool_controls.h"
#include "app/ui/window/application.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"

namespace velmora::app {

MatchingDialog::MatchingDialog(ImageDocument& document, stars::StarMatcher& matcher,
                               QWidget* parent)
    : QDialog(parent), document_(document), matcher_(matcher) {
  setWindowTitle("Matching ");
  setObjectName("180");
  auto* grid = new QGridLayout(this);
  auto edit = [this](int id, bool readOnly) { return MakeIdEdit(this, id, readOnly); };
  auto button = [this](int id, const QString& text) { return MakeIdButton(this, id, text); };
  auto slider = [this](int id) { return MakeIdSlider(this, id); };
  find_ = edit(1049, true);
  create_ = edit(1058, true);
  shiftX_ = edit(1000, false);
  shiftY_ = edit(1001, false);
  rotation_ = edit(1003, false);
  pixelSize_ = edit(1054, false);
  magnitude_ = edit(1008, true);
  rotationSlider_ = slider(1070);
  pixelSlider_ = slider(11037);
  magnitudeSlider_ = slider(1305);
  int row = 0;
  grid->addWidget(find_, row++, 0, 1, 4);
  grid->addWidget(create_, row++, 0, 1, 4);
  grid->addWidget(new QLabel("Shift x", this), row, 0);
  grid->addWidget(shiftX_, row, 1);
  grid->addWidget(button(1156, "<"), row, 2);
  grid->addWidget(button(1157, ">"), row++, 3);
  grid->addWidget(new QLabel("Shift y", this), row, 0);
  grid->addWidget(shiftY_, row, 1);
  grid->addWidget(button(1154, "^"), row, 2);
  grid->addWidget(button(1155, "v"), row++, 3);
  grid->addWidget(button(1031, ""), row++, 0);
  grid->addWidget(new QLabel("Rotation", this), row, 0);
  grid->addWidget(rotation_, row, 1);
  grid->addWidget(button(1160, "+"), row, 2);
  grid->addWidget(button(1161, "-"), row++, 3);
  grid->addWidget(rotationSlider_, row++, 0, 1, 4);
  grid->addWidget(new QLabel("Pixel Size ( '' )", this), row, 0);
  grid->addWidget(pixelSize_, row, 1);
  grid->addWidget(button(1199, "++"), row, 2);
  grid->addWidget(button(1193, "--"), row++, 3);
  grid->addWidget(button(1158, "+"), row, 2);
  grid->addWidget(button(1159, "-"), row++, 3);
  grid->addWidget(pixelSlider_, row++, 0, 1, 4);
  grid->addWidget(new QLabel("Mag.", this), row, 0);
  grid->addWidget(magnitude_, row, 1);
  grid->addWidget(button(1162, "+"), row, 2);
  grid->addWidget(button(1163, "-"), row++, 3);
  grid->addWidget(magnitudeSlider_, row++, 0, 1, 4);
  grid->addWidget(button(1085, "Zoom In"), row, 0);
  grid->addWidget(button(1115, "Zoom Out"), row, 1);
  grid->addWidget(button(1142, "1:1"), row++, 2);
  grid->addWidget(new QLabel("Use the Cursor Key to shift", this), row++, 0, 1, 4);
  grid->addWidget(new QLabel("+ CTRL For Fast Shift", this), row++, 0, 1, 4);
  auto* ok = button(1, "OK");
  ok->setDefault(true);
  grid->addWidget(ok, row, 0);

  const double& plate = matcher_.plateScale;
  auto on = [this](int id, auto handler) {
    connect(Button(id), &QPushButton::clicked, this, handler);
  };
  on(1156, [this] { StepShift(true, -1); });
  on(1157, [this] { StepShift(true, 1); });
  on(1154, [this] { StepShift(false, 1); });
  on(1155, [this] { StepShift(false, -1); });
  on(1160, [this] {
    ReadFields();
    Apply(adjustment.StepRotation(1));
  });
  on(1161, [this] {
    ReadFields();
    Apply(adjustment.StepRotation(-1));
  });
  on(1199, [this, &plate] {
    ReadFields();
    Apply(adjustment.StepPixelSize(0.001, plate));
  });
  on(1193, [this, &plate] {
    ReadFields();
    Apply(adjustment.StepPixelSize(-0.001, plate));
  });
  on(1158, [this, &plate] {
    ReadFields();
    Apply(adjustment.StepPixelSize(0.0001, plate));
  });
  on(1159, [this, &plate] {
    ReadFields();
    Apply(adjustment.StepPixelSize(-0.0001, plate));
  });
  on(1162, [this] {
    ReadFields();
    Apply(adjustment.StepMagnitude(0.5));
  });
  on(1163, [this] {
    ReadFields();
    Apply(adjustment.StepMagnitude(-0.5));
  });
  on(1085, [this] {
    document_.OnZoomIn();
    ApplyMatchingAdjustment();
  });
  on(1115, [this] {
    document_.OnZoomOut();
    ApplyMatchingAdjustment();
  });
  on(1142, [this] {
    document_.zoom = 1.5f;
    document_.OnZoomOut();
    ApplyMatchingAdjustment();
  });
  on(1, [this] { OnOK(); });
  connect(shiftX_, &QLineEdit::textChanged, this, [this] {
    if (updating_) return;
    ReadFields();
    if (adjustment.TypedShift(true)) Apply(true);
  });
  connect(shiftY_, &QLineEdit::textChanged, this, [this] {
    if (updating_) return;
    ReadFields();
    if (adjustment.TypedShift(false)) Apply(true);
  });
  connect(rotation_, &QLineEdit::textChanged, this, [this] {
    if (updating_) return;
    ReadFields();
    Apply(adjustment.TypedRotation());
  });
  connect(pixelSize_, &QLineEdit::textChanged, this, [this, &plate] {
    if (updating_) return;
    ReadFields();
    Apply(adjustment.TypedPixelSize(plate));
  });
  connect(pixelSize_, &QLineEdit::editingFinished, this, [this, &plate] {
    editHasFocus = 0;
    ReadFields();
    Apply(adjustment.PixelSizeFocusLost(plate));
  });
  // A slider reports its position whenever it changes.
  connect(rotationSlider_, &QSlider::valueChanged, this, [this](int p) {
    if (updating_) return;
    adjustment.rotationSlider.position = p;
    adjustment.RotationSliderReport();
    Apply(true);
  });
  connect(pixelSlider_, &QSlider::valueChanged, this, [this, &plate](int p) {
    if (updating_) return;
    adjustment.pixelSizeSlider.position = p;
    adjustment.PixelSizeSliderReport(plate);
    Apply(true);
  });
  connect(magnitudeSlider_, &QSlider::valueChanged, this, [this](int p) {
    if (updating_) return;
    adjustment.magnitudeSlider.position = p;
    adjustment.MagnitudeSliderReport();
    Apply(true);
  });
  for (QLineEdit* e : {shiftX_, shiftY_, rotation_, pixelSize_}) e->installEventFilter(this);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { OnOK(); });
}

QLineEdit* MatchingDialog::Edit(int id) const { return findChild<QLineEdit*>(QString::number(id)); }
QPushButton* MatchingDialog::Button(int id) const {
  return findChild<QPushButton*>(QString::number(id));
}
QSlider* MatchingDialog::Slider(int id) const { return findChild<QSlider*>(QString::number(id)); }

int MatchingDialog::exec() {
  Initialise();
  return QDialog::exec();
}

void MatchingDialog::Initialise() {
  Application& app = *Application::instance();
  app.matchAccepted = 0;
  if (app.automaticProcessing == 1) timer_.start(500);
  editHasFocus = 0;
  const double rotation = adjustment.Initialise(document_.image.positionAngle, solutionRotation);
  matcher_.rotation = rotation;
  ShowValues();
  document_.image.rotation = rotation;
  // The sliders report their positions once the dialog is shown.
  adjustment.AllSliderReports(matcher_.plateScale);
  ShowValues();
  ApplyMatchingAdjustment();
}

void MatchingDialog::ReadFields() {
  adjustment.shiftXText = shiftX_->text().toStdString();
  adjustment.shiftYText = shiftY_->text().toStdString();
  adjustment.rotationText = rotation_->text().toStdString();
  adjustment.pixelSizeText = pixelSize_->text().toStdString();
}

void MatchingDialog::ShowValues() {
  updating_ = true;
  find_->setText(findText);
  create_->setText(createText);
  shiftX_->setText(QString::fromStdString(adjustment.shiftXText));
  shiftY_->setText(QString::fromStdString(adjustment.shiftYText));
  rotation_->setText(QString::fromStdString(adjustment.rotationText));
  pixelSize_->setText(QString::fromStdString(adjustment.pixelSizeText));
  magnitude_->setText(QString::fromStdString(adjustment.magnitudeText));
  auto sync = [](QSlider* s, const SliderState& state) {
    s->setRange(state.minimum, state.maximum);
    s->setValue(state.position);
  };
  sync(rotationSlider_, adjustment.rotationSlider);
  sync(pixelSlider_, adjustment.pixelSizeSlider);
  sync(magnitudeSlider_, adjustment.magnitudeSlider);
  updating_ = false;
}

void MatchingDialog::Apply(bool apply) {
  if (!apply) return;
  ShowValues();
  ApplyMatchingAdjustment();
}

void MatchingDialog::ApplyMatchingAdjustment() {
  Application::instance()->matchAccepted = 1;
  app::ApplyMatchingAdjustment(document_.image, matcher_, adjustment);
  image::FitsImage& img = document_.image;
  img.RefreshDisplay();
  document_.BuildDisplayBitmap(1);
  if (document_.displayBitmap) document_.displayBitmap->palette() = palette;
  DrawCatalogStars(document_, adjustment.MagnitudeLimit());
  document_.DrawMarkedObjects();
  document_.UpdateAllViews(kHintImageChanged);
}

bool MatchingDialog::ControlDown() const {
  return controlHeld || (QApplication::keyboardModifiers() & Qt::ControlModifier);
}

void MatchingDialog::StepShift(bool xAxis, int sign) {
  ReadFields();
  Apply(adjustment.StepShift(xAxis, sign * (ControlDown() ? 10 : 1)));
}

void MatchingDialog::OnOK() {
  timer_.stop();
  if (editHasFocus == 1) {
    // Enter in an edit field only ends the typing.
    editHasFocus = 0;
    return;
  }
  Application& app = *Application::instance();
  app.matchAccepted = 1;
  DrawCatalogStars(document_, 100);
  document_.UpdateAllViews(kHintImageChanged);
  app.matchAccepted = 0;
  accept();
}

bool MatchingDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) editHasFocus = 1;
  if (event->type() == QEvent::FocusOut) editHasFocus = 0;
  return QDialog::eventFilter(watched, event);
}

void MatchingDialog::keyPressEvent(QKeyEvent* event) {
  if (editHasFocus == 0) {
    switch (event->key()) {
      case Qt::Key_Left:
        StepShift(true, -1);
        return;
      case Qt::Key_Right:
        StepShift(true, 1);
        return;
      case Qt::Key_Up:
        StepShift(false, 1);
        return;
      case Qt::Key_Down:
        StepShift(false, -1);
        return;
      default:
        break;
    }
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    OnOK();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace velmora::app
