// The dialogs of the catalogue and online-service commands: the
// catalogue-extraction dialog (CatalogExtractionDialog), the field-centre lookup and its
// confirmation (FieldCenterDialog, FieldCenterConfirmDialog), the known-object lookup
// (KnownObjectDialog) and the sky-survey request (SkySurveyDialog).
//
// Each keeps its values in plain members that the command fills before
// exec() and reads afterwards; ReadControls and WriteControls exchange them
// with the controls, as dialog data exchange does. The controls are public
// so tests can drive the dialogs; their object names carry the control ids
// ("1000", ...).
#pragma once

#include <QDialog>
#include <QString>
#include <string>

#include "stars/scratch_record.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace velmora::app {

class ImageDocument;

// A line edit with a fixed input mask (prompt '_'): "##:##:##.###" for RA,
// "?##:##:##.##" for DEC (the first position takes a sign).
void SetRaMask(QLineEdit *edit);
void SetDecMask(QLineEdit *edit);
// Puts digits into the input positions in order; the rest shows '_'.
void SetMaskedText(QLineEdit *edit, const QString &digits);

class CatalogExtractionDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CatalogExtractionDialog(ImageDocument *document, QWidget *parent = nullptr);

  // Member values (resource 179).
  std::string raText, decText, dateText, startTimeText, exposureText, midExposureText;
  std::string magnitudeMinText, magnitudeMaxText, bandText;
  std::string fullRangeXText, fullRangeYText, boxRangeXText, boxRangeYText;
  std::string statusText, requestLineText, captionText, compactRaText, compactDecText;
  int fullRangeChecked = 1, boxRangeChecked = 0, previewChecked = 0, extractChecked = 0;
  bool useLast = false;
  int gaiaMode = 0;
  stars::ScratchRecord scratch;
  ImageDocument *document;

  // Builds the controls state from the members; called by exec().
  void OnInitDialog();
  void ReadControls();
  void WriteControls();
  void OnLoadStars();
  void OnUseLast();
  void OnFindToLog();
  void OnFindCoordinate();
  void OnPreviewCheck();
  void OnExtractCheck();
  void OnFullRangeCheck();
  void OnBoxRangeCheck();
  void OnBand(const char *letter);
  void OnDateOrTimeChange();
  void OnExposureChange();
  // check mode (search false): whether the observation log exists.
  bool FindToLog(bool search);

  int exec() override;

  QLineEdit *raEdit, *decEdit, *dateEdit, *timeEdit, *exposureEdit, *midEdit;
  QLineEdit *magMinEdit, *magMaxEdit, *fullXEdit, *fullYEdit, *boxXEdit, *boxYEdit;
  QLineEdit *statusEdit, *requestEdit;
  QRadioButton *bandR, *bandV, *bandB;
  QCheckBox *fullRangeCheck, *boxRangeCheck, *previewCheck, *extractCheck;
  QPushButton *loadStarsButton, *useLastButton, *exitButton, *findCoordinateButton,
      *findToLogButton;

 private:
  void RecomputeMidExposure();
  bool writing_ = false;
};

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

class FieldCenterConfirmDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FieldCenterConfirmDialog(QWidget *parent = nullptr);
  std::string currentRa, newRa, currentDec, newDec, magnitudeText;
  int exec() override;
  QLineEdit *currentRaEdit, *newRaEdit, *currentDecEdit, *newDecEdit, *magnitudeEdit;
  QPushButton *confirmButton, *exitButton;
};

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
