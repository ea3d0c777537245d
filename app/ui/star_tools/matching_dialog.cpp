/*
 * Lets the user adjust the catalogue-to-image star match by hand: shift, rotation, pixel size and
 * magnitude limit. Every change takes the same path: the field texts are copied into adjustment,
 * an adjustment rule updates its values and returns whether anything changed, and then ShowValues
 * writes the texts and slider states back while ApplyMatchingAdjustment re-applies the match and
 * redraws the document with its catalogue stars. updating_ stops those write-backs from feeding
 * into the change handlers, and typingIn_ keeps the field being typed in from being rewritten.
 * editHasFocus decides whether Enter ends the typing or accepts the match.
 */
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
#include "app/ui/controls/dialog_fields.h"
#include "app/ui/controls/dialog_keys.h"
#include "app/ui/controls/named_controls.h"
#include "app/ui/window/application.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"

namespace velmora::app {

MatchingDialog::MatchingDialog(ImageDocument& document, stars::StarMatcher& matcher,
                               QWidget* parent)
    : QDialog(parent), document_(document), matcher_(matcher) {
  setWindowTitle("Matching ");
  setObjectName("matchingDialog");
  auto* grid = new QGridLayout(this);
  auto edit = [this](const char* name, bool readOnly) { return MakeEdit(this, name, readOnly); };
  auto button = [this](const char* name, const QString& text) {
    return MakeButton(this, name, text);
  };
  auto slider = [this](const char* name) { return MakeSlider(this, name); };
  find_ = edit("findText", true);
  create_ = edit("createText", true);
  shiftX_ = edit("shiftXEdit", false);
  shiftY_ = edit("shiftYEdit", false);
  rotation_ = edit("rotationEdit", false);
  pixelSize_ = edit("pixelSizeEdit", false);
  magnitude_ = edit("magnitudeText", true);
  rotationSlider_ = slider("rotationSlider");
  pixelSlider_ = slider("pixelSizeSlider");
  magnitudeSlider_ = slider("magnitudeSlider");
  int row = 0;
  grid->addWidget(find_, row++, 0, 1, 4);
  grid->addWidget(create_, row++, 0, 1, 4);
  grid->addWidget(new QLabel("Shift x", this), row, 0);
  grid->addWidget(shiftX_, row, 1);
  grid->addWidget(button("shiftLeftButton", "<"), row, 2);
  grid->addWidget(button("shiftRightButton", ">"), row++, 3);
  grid->addWidget(new QLabel("Shift y", this), row, 0);
  grid->addWidget(shiftY_, row, 1);
  grid->addWidget(button("shiftUpButton", "^"), row, 2);
  grid->addWidget(button("shiftDownButton", "v"), row++, 3);
  grid->addWidget(button("spareButton", ""), row++, 0);
  grid->addWidget(new QLabel("Rotation", this), row, 0);
  grid->addWidget(rotation_, row, 1);
  grid->addWidget(button("rotationUpButton", "+"), row, 2);
  grid->addWidget(button("rotationDownButton", "-"), row++, 3);
  grid->addWidget(rotationSlider_, row++, 0, 1, 4);
  grid->addWidget(new QLabel("Pixel Size ( '' )", this), row, 0);
  grid->addWidget(pixelSize_, row, 1);
  grid->addWidget(button("pixelSizeCoarseUpButton", "++"), row, 2);
  grid->addWidget(button("pixelSizeCoarseDownButton", "--"), row++, 3);
  grid->addWidget(button("pixelSizeFineUpButton", "+"), row, 2);
  grid->addWidget(button("pixelSizeFineDownButton", "-"), row++, 3);
  grid->addWidget(pixelSlider_, row++, 0, 1, 4);
  grid->addWidget(new QLabel("Mag.", this), row, 0);
  grid->addWidget(magnitude_, row, 1);
  grid->addWidget(button("magnitudeUpButton", "+"), row, 2);
  grid->addWidget(button("magnitudeDownButton", "-"), row++, 3);
  grid->addWidget(magnitudeSlider_, row++, 0, 1, 4);
  grid->addWidget(button("zoomInButton", "Zoom In"), row, 0);
  grid->addWidget(button("zoomOutButton", "Zoom Out"), row, 1);
  grid->addWidget(button("zoomOneToOneButton", "1:1"), row++, 2);
  grid->addWidget(new QLabel("Use the Cursor Key to shift", this), row++, 0, 1, 4);
  grid->addWidget(new QLabel("+ CTRL For Fast Shift", this), row++, 0, 1, 4);
  auto* ok = button("okButton", "OK");
  ok->setDefault(true);
  grid->addWidget(ok, row, 0);

  // The handlers hold a reference to the matcher's plate scale, so each step uses its value at the
  // time of the click.
  const double& plate = matcher_.plateScale;
  auto on = [this](const char* name, auto handler) {
    connect(Button(name), &QPushButton::clicked, this, handler);
  };
  on("shiftLeftButton", [this] { StepShift(true, -1); });
  on("shiftRightButton", [this] { StepShift(true, 1); });
  on("shiftUpButton", [this] { StepShift(false, 1); });
  on("shiftDownButton", [this] { StepShift(false, -1); });
  on("rotationUpButton", [this] {
    ReadFields();
    Apply(adjustment.StepRotation(1));
  });
  on("rotationDownButton", [this] {
    ReadFields();
    Apply(adjustment.StepRotation(-1));
  });
  // Coarse steps change the pixel size by 0.001 and fine steps by 0.0001; each one hands the rule
  // the plate scale as well.
  on("pixelSizeCoarseUpButton", [this, &plate] {
    ReadFields();
    Apply(adjustment.StepPixelSize(0.001, plate));
  });
  on("pixelSizeCoarseDownButton", [this, &plate] {
    ReadFields();
    Apply(adjustment.StepPixelSize(-0.001, plate));
  });
  on("pixelSizeFineUpButton", [this, &plate] {
    ReadFields();
    Apply(adjustment.StepPixelSize(0.0001, plate));
  });
  on("pixelSizeFineDownButton", [this, &plate] {
    ReadFields();
    Apply(adjustment.StepPixelSize(-0.0001, plate));
  });
  // The magnitude limit moves in steps of 0.5.
  on("magnitudeUpButton", [this] {
    ReadFields();
    Apply(adjustment.StepMagnitude(0.5));
  });
  on("magnitudeDownButton", [this] {
    ReadFields();
    Apply(adjustment.StepMagnitude(-0.5));
  });
  on("zoomInButton", [this] {
    // The zoom buttons use the document's own zoom steps and then redraw the match at the new
    // zoom.
    document_.OnZoomIn();
    ApplyMatchingAdjustment();
  });
  on("zoomOutButton", [this] {
    document_.OnZoomOut();
    ApplyMatchingAdjustment();
  });
  on("zoomOneToOneButton", [this] {
    document_.zoom = 1.5f;
    document_.OnZoomOut();
    ApplyMatchingAdjustment();
  });
  on("okButton", [this] { OnOK(); });
  // Typed values act at once, but a field is never rewritten under the
  // cursor: what its rule makes of the text shows once the typing ends.
  const auto typed = [this](QLineEdit* edit, auto rule) {
    connect(edit, &QLineEdit::textEdited, this, [this, edit, rule] {
      // Text set by ShowValues also triggers no handler, because only user edits raise textEdited
      // and updating_ is checked as well.
      if (updating_) return;
      // Typing marks an edit as active, so the next Enter only ends the typing.
      editHasFocus = 1;
      typingIn_ = edit;
      ReadFields();
      Apply(rule());
      typingIn_ = nullptr;
    });
  };
  typed(shiftX_, [this] { return adjustment.TypedShift(true); });
  typed(shiftY_, [this] { return adjustment.TypedShift(false); });
  typed(rotation_, [this] { return adjustment.TypedRotation(); });
  typed(pixelSize_, [this, &plate] { return adjustment.TypedPixelSize(plate); });
  for (QLineEdit* edit : {shiftX_, shiftY_, rotation_}) {
    // When editing ends, ShowValues runs with typingIn_ cleared, so the field now shows what its
    // rule made of the text.
    connect(edit, &QLineEdit::editingFinished, this, [this] { ShowValues(); });
  }
  connect(pixelSize_, &QLineEdit::editingFinished, this, [this, &plate] {
    // The field also loses the focus when OK has closed the dialog: the
    // accepted match stays accepted.
    if (accepted_) return;
    editHasFocus = 0;
    ReadFields();
    Apply(adjustment.PixelSizeFocusLost(plate));
    ShowValues();
  });
  // A slider reports its position whenever it changes.
  connect(rotationSlider_, &QSlider::valueChanged, this, [this](int p) {
    if (updating_) return;
    // The slider's position goes into the adjustment state, and the rule turns it into a value and
    // field text.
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
  // The filter keeps editHasFocus in step with the focus of the four editable fields.
  for (QLineEdit* e : {shiftX_, shiftY_, rotation_, pixelSize_}) e->installEventFilter(this);
  new DialogKeys(this, [this](QKeyEvent& key, QWidget* focus) { return OnKey(key, focus); });
  // With automatic processing, this one-shot timer accepts the match by itself 500 ms after the
  // dialog opens.
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { OnOK(); });
}

QPushButton* MatchingDialog::Button(const char* name) const {
  return findChild<QPushButton*>(name);
}

int MatchingDialog::exec() {
  Initialise();
  return QDialog::exec();
}

void MatchingDialog::Initialise() {
  // Each opening starts unaccepted and clears the global accepted flag.
  accepted_ = false;
  Application& app = *Application::instance();
  app.matchAccepted = 0;
  if (app.automaticProcessing == 1) timer_.start(500);
  editHasFocus = 0;
  // The starting rotation comes from the image's position angle and solutionRotation, and it is
  // written to the matcher and the image alike.
  const double rotation = adjustment.Initialise(document_.image.positionAngle, solutionRotation);
  matcher_.rotation = rotation;
  ShowValues();
  document_.image.rotation = rotation;
  // The sliders report their positions once the dialog is shown.
  adjustment.AllSliderReports(matcher_.plateScale);
  // The slider reports can change the values, so ShowValues runs a second time after them.
  ShowValues();
  ApplyMatchingAdjustment();
  // The solution as opened is recorded after the first apply, so that SolutionChangedByHand
  // compares later values against it.
  opened_[0] = matcher_.shiftX;
  opened_[1] = matcher_.shiftY;
  opened_[2] = matcher_.scaleError;
  opened_[3] = matcher_.rotation;
}

bool MatchingDialog::SolutionChangedByHand() const {
  // The four values are compared exactly, so any step counts as a change, even one that is undone
  // by hand later.
  return matcher_.shiftX != opened_[0] || matcher_.shiftY != opened_[1] ||
         matcher_.scaleError != opened_[2] || matcher_.rotation != opened_[3];
}

void MatchingDialog::ReadFields() {
  // Every rule works from the text as it stands in the fields, so this runs before each step.
  adjustment.shiftXText = shiftX_->text().toStdString();
  adjustment.shiftYText = shiftY_->text().toStdString();
  adjustment.rotationText = rotation_->text().toStdString();
  adjustment.pixelSizeText = pixelSize_->text().toStdString();
}

void MatchingDialog::ShowValues() {
  // updating_ is held for the whole write-back, because setRange and setValue on the sliders raise
  // valueChanged.
  updating_ = true;
  find_->setText(findText);
  create_->setText(createText);
  ShowFieldText(shiftX_, adjustment.shiftXText, typingIn_);
  ShowFieldText(shiftY_, adjustment.shiftYText, typingIn_);
  ShowFieldText(rotation_, adjustment.rotationText, typingIn_);
  ShowFieldText(pixelSize_, adjustment.pixelSizeText, typingIn_);
  ShowFieldText(magnitude_, adjustment.magnitudeText, typingIn_);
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
  // Nothing is redrawn when the rule reports no change.
  if (!apply) return;
  ShowValues();
  ApplyMatchingAdjustment();
}

void MatchingDialog::ApplyMatchingAdjustment() {
  // The global accepted flag is set before the match is applied and is not cleared here; OnOK
  // clears it once the match is accepted.
  Application::instance()->matchAccepted = 1;
  app::ApplyMatchingAdjustment(document_.image, matcher_, adjustment);
  image::FitsImage& img = document_.image;
  img.RefreshDisplay();
  document_.BuildDisplayBitmap(1);
  // The rebuilt display bitmap gets the dialog's palette, and catalogue stars are drawn down to
  // the current magnitude limit.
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
  // The auto-accept timer is stopped first, so it cannot accept a second time.
  timer_.stop();
  if (editHasFocus == 1) {
    // Enter in an edit field only ends the typing.
    editHasFocus = 0;
    return;
  }
  Application& app = *Application::instance();
  app.matchAccepted = 1;
  // The final overlay draws catalogue stars to magnitude 100 while the accepted flag is set, and
  // then clears the flag.
  DrawCatalogStars(document_, 100);
  document_.UpdateAllViews(kHintImageChanged);
  app.matchAccepted = 0;
  // accepted_ is set before accept(), because closing the dialog raises editingFinished on the
  // pixel-size field, whose handler must then do nothing.
  accepted_ = true;
  accept();
}

bool MatchingDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) editHasFocus = 1;
  if (event->type() == QEvent::FocusOut) editHasFocus = 0;
  // The event is only watched, never consumed.
  return QDialog::eventFilter(watched, event);
}

bool MatchingDialog::OnKey(QKeyEvent& key, QWidget* focus) {
  const bool inEdit =
      focus == shiftX_ || focus == shiftY_ || focus == rotation_ || focus == pixelSize_;
  if (IsEnterKey(key)) {
    if (inEdit && editHasFocus == 1) {
      // Enter in an edit field only ends the typing; the next one is OK.
      editHasFocus = 0;
      ShowValues();
      return true;
    }
    OnOK();
    return true;
  }
  // Arrow keys shift the match only while no edit field is active, so inside a field they still
  // move the cursor; returning false passes other keys on.
  if (editHasFocus != 0 || !IsArrowKey(key)) return false;
  switch (key.key()) {
    case Qt::Key_Left:
      StepShift(true, -1);
      break;
    case Qt::Key_Right:
      StepShift(true, 1);
      break;
    case Qt::Key_Up:
      StepShift(false, 1);
      break;
    default:
      // Any arrow key that reaches here other than Left, Right and Up shifts down.
      StepShift(false, -1);
      break;
  }
  return true;
}

MatchingDialog::~MatchingDialog() { DisconnectFields(this); }

}  // namespace velmora::app
