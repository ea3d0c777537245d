/*
 * Edits the date, start time and exposure of an image while recomputing the mid-exposure text, and
 * opens the CCD pixel size dialog to change the plate scale. The text fields mirror a
 * DateTimeForm: ReadFields copies the editable fields into it, a form method recomputes, and
 * WriteFields shows the result. initDone_ stays false while OnInitDialog fills the fields, so the
 * change signals fired by that filling do not recompute. The opener must set form and image before
 * exec, which runs OnInitDialog first.
 */
#include "app/ui/settings/date_time_dialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <cstdio>

#include "app/ui/controls/dialog_fields.h"
#include "app/ui/controls/named_controls.h"
#include "app/ui/settings/ccd_pixel_size_dialog.h"
#include "image/coord_text.h"

namespace velmora::app {

DateTimeDialog::DateTimeDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Current Image  Setting - ( Date -Time - Sizes)");
  auto* grid = new QGridLayout(this);
  fileNameEdit = MakeAlignedEdit(this, "fileNameEdit", Qt::AlignCenter);
  fileNameEdit->setReadOnly(true);
  grid->addWidget(fileNameEdit, 0, 0, 1, 2);

  auto* time = new QGroupBox("Time", this);
  auto* timeGrid = new QGridLayout(time);
  dateEdit = new MaskedLineEdit(time);
  dateEdit->setObjectName("dateEdit");
  timeEdit = new MaskedLineEdit(time);
  timeEdit->setObjectName("timeEdit");
  exposureEdit = MakeEdit(time, "exposureEdit");
  midExposureEdit = MakeAlignedEdit(time, "midExposureEdit", Qt::AlignCenter);
  midExposureEdit->setReadOnly(true);
  timeGrid->addWidget(new QLabel("Date :"), 0, 0);
  timeGrid->addWidget(dateEdit, 0, 1);
  timeGrid->addWidget(new QLabel("Time  Start Exp. (UT)"), 1, 0);
  timeGrid->addWidget(timeEdit, 1, 1);
  timeGrid->addWidget(new QLabel("Exposure (sec.)"), 2, 0);
  timeGrid->addWidget(exposureEdit, 2, 1);
  timeGrid->addWidget(new QLabel("Date/Time at Middle exposure"), 3, 0, 1, 2);
  timeGrid->addWidget(midExposureEdit, 4, 0, 1, 2);
  grid->addWidget(time, 1, 0, 2, 1);

  auto* sizes = new QGroupBox("Sizes", this);
  auto* sizeGrid = new QGridLayout(sizes);
  scaleEdit = MakeEdit(sizes, "scaleEdit");
  scaleEdit->setReadOnly(true);
  modifyButton = new QPushButton("Modify ...", sizes);
  modifyButton->setObjectName("modifyButton");
  imageSizeEdit = MakeEdit(sizes, "imageSizeEdit");
  imageSizeEdit->setReadOnly(true);
  fieldSizeEdit = MakeEdit(sizes, "fieldSizeEdit");
  fieldSizeEdit->setReadOnly(true);
  sizeGrid->addWidget(new QLabel("Arc Sec./ Pixel"), 0, 0);
  sizeGrid->addWidget(scaleEdit, 0, 1);
  sizeGrid->addWidget(modifyButton, 0, 2);
  sizeGrid->addWidget(new QLabel("Image Size"), 1, 0);
  sizeGrid->addWidget(imageSizeEdit, 1, 1, 1, 2);
  sizeGrid->addWidget(new QLabel("Field Size ( ' )"), 2, 0);
  sizeGrid->addWidget(fieldSizeEdit, 2, 1, 1, 2);
  grid->addWidget(sizes, 1, 1);
  okButton = new QPushButton("OK", this);
  okButton->setObjectName("okButton");
  okButton->setDefault(true);
  grid->addWidget(okButton, 2, 1);

  // ReadFields runs before the initDone_ test, so the form keeps up with the masked text even
  // while it is being filled; only the recomputation waits until initialisation ends.
  const auto dateOrTime = [this] {
    ReadFields();
    if (!initDone_) return;
    form.OnDateOrTimeChanged();
    WriteFields();
  };
  // textChanged also fires for text set by code, such as SetMaskedText, which is why the handler
  // needs the initDone_ guard.
  connect(dateEdit, &QLineEdit::textChanged, this, dateOrTime);
  connect(timeEdit, &QLineEdit::textChanged, this, dateOrTime);
  // Only digits, dots and the blanks of the number's format can be typed;
  // the field is tidied when it is left, never under the cursor.
  exposureEdit->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[0-9. ]*"), exposureEdit));
  // textEdited fires only for typing; passing exposureEdit to WriteFields leaves the text under
  // the cursor alone while the other fields update.
  connect(exposureEdit, &QLineEdit::textEdited, this, [this] {
    if (!initDone_) return;
    ReadFields();
    form.OnExposureChanged();
    WriteFields(exposureEdit);
  });
  // When the field is left, the form may rewrite the exposure text, and all fields, exposure
  // included, are shown again.
  connect(exposureEdit, &QLineEdit::editingFinished, this, [this] {
    if (!initDone_) return;
    ReadFields();
    form.OnExposureLeft();
    WriteFields();
  });
  connect(modifyButton, &QPushButton::clicked, this, [this] { OnModify(); });
  connect(okButton, &QPushButton::clicked, this, [this] { OnOk(); });
}

void DateTimeDialog::OnInitDialog() {
  // Reset first, so that the mask and text set below, which emit textChanged, update the form
  // without triggering OnDateOrTimeChanged.
  initDone_ = false;
  dateEdit->SetMask(kDateMask, '_');
  timeEdit->SetMask(kTimeMask, '_');
  dateEdit->SetMaskedText(QString::fromStdString(form.InitialDateDigits()));
  timeEdit->SetMaskedText(QString::fromStdString(form.InitialTimeDigits()));
  form.dateText = dateEdit->text().toStdString();
  form.timeText = timeEdit->text().toStdString();
  // The exposure comes from the form's initial value rather than the field, because WriteFields
  // below is what puts it into the field.
  form.exposureText = form.initialExposure;
  WriteFields();
  initDone_ = true;
  dateEdit->setFocus();
}

int DateTimeDialog::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void DateTimeDialog::ReadFields() {
  form.dateText = dateEdit->text().toStdString();
  form.timeText = timeEdit->text().toStdString();
  form.exposureText = exposureEdit->text().toStdString();
}

void DateTimeDialog::WriteFields(const QLineEdit* typing) {
  ShowFieldText(exposureEdit, form.exposureText, typing);
  SetFieldText(midExposureEdit, form.midExposureText);
  SetFieldText(fileNameEdit, form.fileNameText);
  SetFieldText(imageSizeEdit, form.imageSizeText);
  SetFieldText(scaleEdit, form.scaleText);
  SetFieldText(fieldSizeEdit, form.fieldSizeText);
}

bool DateTimeDialog::OnModify() {
  if (!image) return false;
  CcdPixelSizeDialog dialog(this);
  dialog.form.imageWidth = static_cast<int>(form.imageWidth);
  dialog.form.imageHeight = static_cast<int>(form.imageHeight);
  dialog.form.scaleText = form.scaleText;
  char text[64];
  // The image's pixel size and focal length are formatted to fixed widths: 9 becomes " 9.00" with
  // "%5.2f", and 1.2 becomes " 1.20000" with "%8.5f".
  std::snprintf(text, sizeof text, "%5.2f", image->pixelSizeX);
  dialog.form.pixelSizeText = text;
  std::snprintf(text, sizeof text, "%8.5f", image->focalLength);
  dialog.form.focalLengthText = text;
  // The field of view handed to the pixel size dialog is computed from the number read at the
  // start of the scale text.
  const double scale = image::LeadingDecimal(form.scaleText);
  dialog.form.fieldText = FieldSizeText(form.imageWidth, form.imageHeight, scale);
  dialog.image = image;
  if (dialog.exec() != QDialog::Accepted) return false;
  form.scaleText = dialog.form.scaleText;
  // The new scale is shown first; then the form derives its other values from it, and those are
  // shown too.
  WriteFields();
  form.OnScaleChanged();
  WriteFields();
  return true;
}

bool DateTimeDialog::OnOk() {
  ReadFields();
  // A failed check keeps the dialog open but still shows the form, so whatever the check wrote
  // into it becomes visible.
  if (!form.CheckForOk()) {
    WriteFields();
    return false;
  }
  WriteFields();
  accept();
  return true;
}

bool RunEditDateTimeDialog(image::FitsImage& image, QWidget* parent) {
  DateTimeDialog dialog(parent);
  // Date, time and exposure reach the image only after OK, through ApplyDateTimeForm.
  dialog.form = DateTimeFormForImage(image);
  dialog.image = &image;
  if (dialog.exec() != QDialog::Accepted) return false;
  ApplyDateTimeForm(dialog.form, image);
  return true;
}

DateTimeDialog::~DateTimeDialog() { DisconnectFields(this); }

}  // namespace velmora::app
