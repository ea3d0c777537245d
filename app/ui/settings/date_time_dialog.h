// DateTimeDialog: "Current Image  Setting - ( Date -Time - Sizes)". Date, start
// time and exposure of the image with the MPC date of mid-exposure shown
// while they are typed; image size, plate scale and field of view, and
// "Modify ..." for the CCD pixel size dialog. The dialog stores nothing: its
// opener takes date, time and exposure on OK.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "app/core/date_time_form.h"
#include "app/ui/controls/masked_line_edit.h"
#include "image/fits_image.h"

namespace velmora::app {

class DateTimeDialog : public QDialog {
  Q_OBJECT
 public:
  explicit DateTimeDialog(QWidget* parent = nullptr);
  ~DateTimeDialog() override;

  DateTimeForm form;
  image::FitsImage* image = nullptr;

  int exec() override;
  // Fills the fields (done by exec; tests call it to drive the dialog).
  void OnInitDialog();
  // OK: true when the checks passed and the dialog closed.
  bool OnOk();
  // "Modify ...": the CCD pixel size dialog; true when it ended with OK.
  bool OnModify();

  MaskedLineEdit* dateEdit;    // 1265
  MaskedLineEdit* timeEdit;    // 1266
  QLineEdit* exposureEdit;     // 1267
  QLineEdit* midExposureEdit;  // 1050
  QLineEdit* fileNameEdit;     // 1000
  QLineEdit* imageSizeEdit;    // 1001
  QLineEdit* scaleEdit;        // 1268
  QLineEdit* fieldSizeEdit;    // 1269
  QPushButton* modifyButton;   // 1030
  QPushButton* okButton;       // 1

 private:
  void ReadFields();
  // Shows the form, except in the field being typed in.
  void WriteFields(const QLineEdit* typing = nullptr);
  bool initDone_ = false;
};

// The document's "Edit Image Date/Time" command: the dialog filled from the
// image; with OK the image takes its date, time and exposure. True on OK.
bool RunEditDateTimeDialog(image::FitsImage& image, QWidget* parent = nullptr);

}  // namespace velmora::app
