// "Stacking All Image": all open images of one object registered on the sky
// with their own plate solutions, shifted along the object's predicted
// motion (Horizons or Scout ephemeris) and averaged into "stack.fit" in the
// reference image's folder, with "stack.ref" and "stack.shf" for its
// astrometry. With "Align the images and not the object" the stack follows
// the stars.
#pragma once

#include <QDialog>
#include <QString>
#include <string>
#include <vector>

#include "catalog/service_addresses.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace velmora::app {

class ImageDocument;

class StackingDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kMaxImages = 200;

  explicit StackingDialog(QWidget* parent = nullptr);

  int exec() override;
  // False when the dialog ended (too few images or a failed check).
  bool OnInitDialog();
  void OnSelchangeReference();
  void OnAlignModeChanged();
  bool CheckStackInputs();
  void FindObjectAndStack();
  void AlignAllAstrometric();
  void StackAllMean();

  struct Frame {
    ImageDocument* document = nullptr;
    std::string baseName;
    int pixelCount = 0;
    std::string centreRa, centreDec;  // plate centre, ':' separated
    std::string objectRa, objectDec;  // the object's position at the image's time
    double offsetX = 0, offsetY = 0;  // plate centre against the reference's
    double motionX = 0, motionY = 0;  // the object's offset since the reference time
  };
  std::vector<Frame> frames;
  int referenceIndex = 0;
  double objectRate = 0, objectAngle = 0;
  int subPixelCount = 10;
  // Where the ephemeris requests go (tests: a local fixture).
  std::string horizonsAddress = catalog::kHorizonsServiceAddress;
  std::string scoutAddress = catalog::kScoutServiceAddress;
  // The stacked document after a stack, null before.
  ImageDocument* stackedDocument = nullptr;

  QComboBox* referenceList() const { return reference_; }
  QComboBox* typeList() const { return type_; }
  QComboBox* precisionList() const { return precision_; }
  QLineEdit* observatoryEdit() const { return observatory_; }
  QLineEdit* nameEdit() const { return name_; }
  QCheckBox* alignCheck() const { return align_; }

 private:
  bool ended_ = false;
  QComboBox *reference_, *type_, *precision_;
  QLineEdit *observatory_, *name_;
  QCheckBox* align_;
  QPushButton *find_, *alignButton_, *stackButton_;
  QProgressBar* progress_;
};

}  // namespace velmora::app
