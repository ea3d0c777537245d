// The confirmation of a looked-up field centre: the current and the new
// coordinates side by side.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

class QLineEdit;
class QPushButton;

namespace velmora::app {

class FieldCenterConfirmDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FieldCenterConfirmDialog(QWidget *parent = nullptr);
  std::string currentRa, newRa, currentDec, newDec, magnitudeText;
  int exec() override;
  QLineEdit *currentRaEdit, *newRaEdit, *currentDecEdit, *newDecEdit, *magnitudeEdit;
  QPushButton *confirmButton, *exitButton;
};

}  // namespace velmora::app
