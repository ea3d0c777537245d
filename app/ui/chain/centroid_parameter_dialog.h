#pragma once

#include <QDialog>
#include <array>
#include <string>

#include "app/core/centroid_setup.h"

class QLineEdit;
class QPushButton;

namespace velmora::app {

// "Centroid Parameter (internal use only) ": the ten texts of the centroid
// setup file.
class CentroidParameterDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CentroidParameterDialog(CentroidSetup& setup, QWidget* parent = nullptr);
  int exec() override;

  int processMode = 0;  // 1: button 1 reads "Save and Process"
  std::array<std::string, CentroidSetup::kCount> texts;

  void OnInitDialog();
  void OnOK();
  void OnResetStandard();
  void OnToggleVerbose();
  // False when a value is one Spotwell would refuse (the message names it,
  // nothing is written) or the file could not be written (after "error
  // updated ??").
  bool OnSaveAsDefault();

  QLineEdit* edit(int index) const { return edits_[static_cast<size_t>(index)]; }
  QPushButton* okButton() const { return ok_; }

 private:
  void Show();  // texts into the edits
  void Read();  // edits into texts
  // Reads the edits; false, after a message naming the value, when Spotwell
  // would refuse one of them.
  bool Acceptable();
  bool SaveShown();  // texts into the setup and its file
  CentroidSetup& setup_;
  std::array<QLineEdit*, CentroidSetup::kCount> edits_{};
  QPushButton* ok_ = nullptr;
};

}  // namespace velmora::app
