// "Preprocessing  - Default Dark & Flat Frames ": the master dark and flat
// files and the three calibration switches of images loaded from now on.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QLineEdit;

namespace velmora::app {

struct DarkFlatChoice {
  std::string darkPath, flatPath;
  int applyDark = 0, applyFlat = 0, cleanHotPixels = 0;
};

class DarkFlatDialog : public QDialog {
  Q_OBJECT
 public:
  explicit DarkFlatDialog(QWidget* parent = nullptr);

  // Shows a choice in the controls / reads it back from them.
  void SetChoice(const DarkFlatChoice& choice);
  DarkFlatChoice Choice() const;

  // "..." of the dark and flat rows: one file chosen becomes the path and
  // ticks its box; any other answer changes nothing.
  void OnDarkBrowse();
  void OnFlatBrowse();
  // The apply boxes: a path shorter than 3 characters clears the tick.
  void OnApplyDark();
  void OnApplyFlat();

  QCheckBox* applyDarkBox() const { return applyDark_; }
  QCheckBox* applyFlatBox() const { return applyFlat_; }
  QLineEdit* darkEdit() const { return dark_; }
  QLineEdit* flatEdit() const { return flat_; }

 private:
  void Browse(QLineEdit* edit, QCheckBox* box);
  void CheckPath(QLineEdit* edit, QCheckBox* box);
  QLineEdit *dark_, *flat_;
  QCheckBox *applyDark_, *applyFlat_, *cleanHotPixels_;
};

}  // namespace velmora::app
