// The sky-survey request: the field of the image as a survey image in the
// web browser.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

class QLineEdit;
class QPushButton;

namespace velmora::app {

class SkySurveyDialog : public QDialog {
  Q_OBJECT
 public:
  explicit SkySurveyDialog(QWidget *parent = nullptr);
  int choice = 0;
  std::string centreRaDigits, centreDecDigits, centreRaText, centreDecText, widthText, heightText;
  int exec() override;
  void End(int chosen);  // a button: its choice, then OK (or Cancel for Exit)

  QLineEdit *raEdit, *decEdit, *widthEdit, *heightEdit;
  QPushButton *viewButton, *saveButton, *exitButton, *viewHdButton;
};

}  // namespace velmora::app
