// CcdPixelSizeDialog: the "CCD Pixel Size" dialog. Pixel size, focal length and
// plate scale of the image, each recomputed from the others while typed;
// OK writes the geometry into the image and its header cards.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "app/core/ccd_geometry.h"
#include "image/fits_image.h"

namespace velmora::app {

class CcdPixelSizeDialog : public QDialog {
  Q_OBJECT
 public:
  // The opener fills the form and the image before running the dialog.
  explicit CcdPixelSizeDialog(QWidget* parent = nullptr);
  ~CcdPixelSizeDialog() override;

  CcdSizeForm form;
  image::FitsImage* image = nullptr;

  int exec() override;
  // The OK button: true when the geometry was applied and the dialog closed.
  bool OnOk();

  QLineEdit* scaleEdit;        // 1003
  QLineEdit* pixelSizeEdit;    // 1000
  QLineEdit* focalLengthEdit;  // 1001
  QLineEdit* fieldEdit;        // 1050
  QPushButton* okButton;       // 1

 private:
  void ReadFields();
  // Shows the form, except in the field being typed in.
  void WriteFields(const QLineEdit* typing = nullptr);
};

// The document's "CCD Pixel Size" command: the dialog filled from the image.
void RunCcdPixelSizeDialog(image::FitsImage& image, QWidget* parent = nullptr);

}  // namespace velmora::app
