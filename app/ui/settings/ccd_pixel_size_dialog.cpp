/*
 * A dialog that edits an image's CCD scale, pixel size and focal length, and shows the resulting
 * field read-only. The edit fields only show CcdSizeForm's text. Each change reads every field
 * into the form, lets the form recompute, then writes the form back. OK applies the form to the
 * image and closes only if that succeeds. RunCcdPixelSizeDialog fills the form from the image
 * before showing it.
 */
#include "app/ui/settings/ccd_pixel_size_dialog.h"

#include <QGridLayout>
#include <QLabel>

#include "app/ui/controls/dialog_fields.h"
#include "app/ui/controls/named_controls.h"

namespace velmora::app {

CcdPixelSizeDialog::CcdPixelSizeDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("CCD Pixel Size");
  auto* grid = new QGridLayout(this);
  scaleEdit = MakeAlignedEdit(this, "scaleEdit", Qt::AlignRight);
  pixelSizeEdit = MakeAlignedEdit(this, "pixelSizeEdit", Qt::AlignRight);
  focalLengthEdit = MakeAlignedEdit(this, "focalLengthEdit", Qt::AlignRight);
  fieldEdit = MakeAlignedEdit(this, "fieldEdit", Qt::AlignCenter);
  fieldEdit->setReadOnly(true);
  grid->addWidget(new QLabel("Pixel Size ( '' )"), 0, 0);
  grid->addWidget(scaleEdit, 0, 1);
  grid->addWidget(new QLabel("Pixel Size  ( \xC2\xB5m )"), 1, 0);
  grid->addWidget(pixelSizeEdit, 1, 1);
  grid->addWidget(new QLabel("Focal Length ( mm )"), 2, 0);
  grid->addWidget(focalLengthEdit, 2, 1);
  grid->addWidget(new QLabel("CCD Field ( ' )"), 3, 0);
  grid->addWidget(fieldEdit, 3, 1);
  okButton = new QPushButton("OK", this);
  okButton->setObjectName("okButton");
  okButton->setDefault(true);
  grid->addWidget(okButton, 3, 2);
  connect(okButton, &QPushButton::clicked, this, [this] { OnOk(); });

  // Typing recomputes the other fields; leaving a field corrects its own
  // text, so nothing is rewritten under the cursor.
  const auto handler = [this](QLineEdit* edit, void (CcdSizeForm::*change)()) {
    // The leave handlers pass nullptr as the edit, so every field, the one just left included, is
    // written back.
    return [this, edit, change] {
      ReadFields();
      (form.*change)();
      WriteFields(edit);
    };
  };
  connect(pixelSizeEdit, &QLineEdit::textEdited, this,
          handler(pixelSizeEdit, &CcdSizeForm::OnPixelSizeChanged));
  connect(focalLengthEdit, &QLineEdit::textEdited, this,
          handler(focalLengthEdit, &CcdSizeForm::OnFocalLengthChanged));
  // Scale has no leave handler, so leaving it rewrites nothing.
  connect(scaleEdit, &QLineEdit::textEdited, this,
          handler(scaleEdit, &CcdSizeForm::OnScaleChanged));
  connect(pixelSizeEdit, &QLineEdit::editingFinished, this,
          handler(nullptr, &CcdSizeForm::OnPixelSizeLeft));
  connect(focalLengthEdit, &QLineEdit::editingFinished, this,
          handler(nullptr, &CcdSizeForm::OnFocalLengthLeft));
}

int CcdPixelSizeDialog::exec() {
  // Shows every field from the form, so the form must be set before exec.
  WriteFields();
  return QDialog::exec();
}

void CcdPixelSizeDialog::ReadFields() {
  form.scaleText = scaleEdit->text().toStdString();
  form.pixelSizeText = pixelSizeEdit->text().toStdString();
  form.focalLengthText = focalLengthEdit->text().toStdString();
}

void CcdPixelSizeDialog::WriteFields(const QLineEdit* typing) {
  ShowFieldText(scaleEdit, form.scaleText, typing);
  ShowFieldText(pixelSizeEdit, form.pixelSizeText, typing);
  ShowFieldText(focalLengthEdit, form.focalLengthText, typing);
  ShowFieldText(fieldEdit, form.fieldText, typing);
}

bool CcdPixelSizeDialog::OnOk() {
  ReadFields();
  // The field typed in last is left now: its value is corrected first.
  if (focusWidget() == pixelSizeEdit) form.OnPixelSizeLeft();
  if (focusWidget() == focalLengthEdit) form.OnFocalLengthLeft();
  WriteFields();
  // With no image, or a failed apply, the dialog stays open and shows the corrected text.
  if (!image || !ApplyCcdGeometry(form, *image)) return false;
  accept();
  return true;
}

void RunCcdPixelSizeDialog(image::FitsImage& image, QWidget* parent) {
  CcdPixelSizeDialog dialog(parent);
  dialog.form = CcdSizeFormForImage(image);
  // The pointer is valid only during this exec, and the dialog does not outlive the call.
  dialog.image = &image;
  dialog.exec();
}

// The field signals are disconnected here, before QObject's destructor deletes the child edits.
CcdPixelSizeDialog::~CcdPixelSizeDialog() { DisconnectFields(this); }

}  // namespace velmora::app
