// "Align All": every other open image is moved (to a quarter pixel) so that its
// stars fall on the stars of the chosen reference image, with its marked
// objects. Works on the images in memory only; the files are untouched.
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

#include "image/display_bitmap.h"

class QComboBox;

namespace velmora::app {

class ImageDocument;

class AlignAllDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kMaxImages = 100;

  explicit AlignAllDialog(QWidget* parent = nullptr);

  int exec() override;
  // False when the dialog ended at once (fewer than 2 images).
  bool OnInitDialog();
  void OnSelchangeReference();
  bool RecordReference();
  void AlignAllByStarPatterns();
  void OnOK();

  // The documents in list order (sorted by title) and the reference index.
  std::vector<ImageDocument*> images;
  int referenceIndex = 0;
  struct Entry {
    image::Palette palette{};
    double shiftX = 0, shiftY = 0;
    int shiftXInt = 0, shiftYInt = 0;
  };
  std::vector<Entry> entries;
  QComboBox* referenceList() const { return list_; }

 private:
  QComboBox* list_;
  QString recordedTitle_;
  std::vector<uint8_t> recordedBits_;
  image::Palette recordedPalette_{};
};

}  // namespace velmora::app
