/*
 * Declares the astrometry run options dialog. Callers set its public fields before exec and read
 * them, or Options(), afterwards. The accessors expose each control by its role.
 */
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

#include "app/core/centroid_setup.h"
#include "app/core/observation_note.h"
#include "app/core/pipeline_runs.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace velmora::app {

// "Centroid and Astrometry cueent image": plate order, scope, observatory
// code, precision and observation note of an astrometry run.
class RunOptionsDialog : public QDialog {
  Q_OBJECT
 public:
  RunOptionsDialog(char defaultPlateOrder, CentroidSetup& setup, QWidget* parent = nullptr);
  int exec() override;

  // 1 linear, 2 quadratic, 3 cubic.
  int plateOrder = 1;
  // 0 only the current image; any other value means all images.
  int scope = 0;
  std::string observatoryCode;
  int highPrecision = 0;
  int cometaryBest = 0;
  // Selects the initial note line only when it is the trailed or stacked preset.
  int notePreset = 0;
  char noteChar = '-';
  // Nonzero enables the centroid parameter button when the dialog opens.
  uint8_t centroidEditEnabled = 1;
  // Only the value 1 locks the scope to the current image.
  uint8_t scopeLocked = 0;

  void OnInitDialog();
  void ShowChoices();
  void OnOK();
  // The choices as the commands use them.
  RunOptions Options() const;

  // Takes the 1-based order, 1 to 3, with no range check.
  QRadioButton* orderButton(int order) const { return order_[order - 1]; }
  QRadioButton* scopeButton(int value) const { return scope_[value]; }
  QLineEdit* observatoryEdit() const { return observatory_; }
  QCheckBox* highPrecisionCheck() const { return highPrecision_; }
  QCheckBox* cometaryCheck() const { return cometary_; }
  QComboBox* noteList() const { return notes_; }
  QPushButton* centroidButton() const { return centroidButton_; }

 private:
  void ReadControls();
  void WriteControls();
  char defaultPlateOrder_;
  // The caller's setup must outlive the dialog; the centroid parameter dialog edits it.
  CentroidSetup& setup_;
  QRadioButton* order_[3] = {};
  QRadioButton* scope_[2] = {};
  QLineEdit* observatory_ = nullptr;
  QCheckBox* highPrecision_ = nullptr;
  QCheckBox* cometary_ = nullptr;
  QComboBox* notes_ = nullptr;
  QPushButton* centroidButton_ = nullptr;
};

}  // namespace velmora::app
