// The field-centre lookup: an object's position from the Horizons or Scout
// ephemeris service, to centre the catalogue extraction on it.
//
// It keeps its values in plain members that the command fills before exec()
// and reads afterwards; ReadControls and WriteControls exchange them with the
// controls, as dialog data exchange does. The controls are public so tests
// can drive the dialog.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

class QLineEdit;
class QPushButton;

namespace velmora::app {

class FieldCenterDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FieldCenterDialog(QWidget *parent = nullptr);
  std::string objectName, observatoryCode, startTime, stopTime, url, positionText;
  int lookupResult = -1;
  double magnitude = 0;

  void OnFindHorizons();
  void OnFindScout();
  void ReadControls();
  void WriteControls();
  int exec() override;
  void reject() override;  // "Exit" and the close box: no position

  QLineEdit *nameEdit, *codeEdit;
  QPushButton *horizonsButton, *scoutButton, *exitButton;

 protected:
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void Lookup(bool scout);
};

}  // namespace velmora::app
