// The known-object lookup: an object's predicted position at the image's
// time from the Horizons or Scout service, and the Minor Planet Checker page.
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

class KnownObjectDialog : public QDialog {
  Q_OBJECT
 public:
  explicit KnownObjectDialog(QWidget *parent = nullptr);
  std::string objectName, displayDate, horizonsUrl, scoutUrl, startTime, stopTime, observatoryCode,
      searchRadiusText, centreRaText, centreDecText;

  void OnFindHorizons();
  void OnFindScout();
  void OnPreview();
  void OnCheckerPage();
  void ReadControls();
  void WriteControls();
  int exec() override;

  QLineEdit *nameEdit, *dateEdit, *codeEdit, *radiusEdit, *raEdit, *decEdit;
  QPushButton *horizonsButton, *scoutButton, *previewButton, *checkerButton, *exitButton;
};

}  // namespace velmora::app
