// The catalogue-extraction dialog: the field, time, magnitude range and
// extent of a GAIA extraction, previewed or downloaded.
//
// It keeps its values in plain members that the command fills before exec()
// and reads afterwards; ReadControls and WriteControls exchange them with the
// controls, as dialog data exchange does. The controls are public so tests
// can drive the dialog.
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

class CatalogExtractionDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CatalogExtractionDialog(ImageDocument *document, QWidget *parent = nullptr);
  ~CatalogExtractionDialog() override;

  // Member values.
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
  // Shows the members, except in the field being typed in.
  void WriteControls(const QLineEdit *typing = nullptr);
  void OnLoadStars();
  void OnUseLast();
  void OnFindToLog();
  void OnFindCoordinate();
  void OnPreviewCheck();
  void OnExtractCheck();
  void OnFullRangeCheck();
  void OnBoxRangeCheck();
  void OnBand(const char *letter);
  // typing: the field being typed in, or nullptr when a field was left.
  void OnDateOrTimeChange(const QLineEdit *typing = nullptr);
  void OnExposureChange(const QLineEdit *typing = nullptr);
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
  // The exposure text, or "0" when it is 0 or less or above 30000 seconds.
  static std::string BoundedExposure(const std::string &text);
  bool writing_ = false;
};

}  // namespace velmora::app
