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

  const auto handler = [this](void (CcdSizeForm::*change)()) {
    return [this, change] {
      ReadFields();
      (form.*change)();
      WriteFields();
    };
  };
  connect(pixelSizeEdit, &QLineEdit::textEdited, this, handler(&CcdSizeForm::OnPixelSizeChanged));
  connect(focalLengthEdit, &QLineEdit::textEdited, this,
          handler(&CcdSizeForm::OnFocalLengthChanged));
  connect(scaleEdit, &QLineEdit::textEdited, this, handler(&CcdSizeForm::OnScaleChanged));
}

int CcdPixelSizeDialog::exec() {
  WriteFields();
  return QDialog::exec();
}

void CcdPixelSizeDialog::ReadFields() {
  form.scaleText = scaleEdit->text().toStdString();
  form.pixelSizeText = pixelSizeEdit->text().toStdString();
  form.focalLengthText = focalLengthEdit->text().toStdString();
}

void CcdPixelSizeDialog::WriteFields() {
  SetFieldText(scaleEdit, form.scaleText);
  SetFieldText(pixelSizeEdit, form.pixelSizeText);
  SetFieldText(focalLengthEdit, form.focalLengthText);
  SetFieldText(fieldEdit, form.fieldText);
}

bool CcdPixelSizeDialog::OnOk() {
  ReadFields();
  if (!image || !ApplyCcdGeometry(form, *image)) return false;
  accept();
  return true;
}

void RunCcdPixelSizeDialog(image::FitsImage& image, QWidget* parent) {
  CcdPixelSizeDialog dialog(parent);
  dialog.form = CcdSizeFormForImage(image);
  dialog.image = &image;
  dialog.exec();
}

}  // namespace velmora::app
