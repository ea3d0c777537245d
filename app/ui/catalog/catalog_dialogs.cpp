/*
 * Builds and runs the Qt dialogs of the catalogue commands: catalogue extraction, the field-centre
 * lookup and its confirmation, the known-object lookup and the sky-survey request. The extraction,
 * field-centre and known-object dialogs keep their values in plain string and int members;
 * ReadControls copies the widgets into those members, and WriteControls copies them back with
 * signals blocked. Their exec overrides fill the widgets before the modal loop starts, so a caller
 * sets the members first and reads them after exec returns. The extraction dialog recomputes the
 * mid-exposure text on each date, time or exposure edit, and its writing_ flag keeps its own
 * writes from feeding back into its handlers. Its Find Coordinate button runs FieldCenterDialog
 * and then FieldCenterConfirmDialog, and on confirmation puts the found position into the masked
 * RA and Dec fields.
 */
#include "app/ui/catalog/catalog_dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <cstdlib>

#include "app/ui/catalog/catalog_commands.h"
#include "app/ui/window/application.h"
#include "app/ui/window/image_document.h"
#include "catalog/ephemeris_client.h"
#include "catalog/extraction_fields.h"
#include "image/coord_text.h"
#include "image/mpc_text.h"
#include "platform/browser.h"
#include "platform/message_service.h"
#include "platform/win_file.h"

namespace velmora::app {
namespace {

// S reads displayText, so a masked field gives back its '_' prompt characters in place of untyped
// digits; OnLoadStars relies on this when it turns each '_' into '0'.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QLineEdit* edit) { return edit->displayText().toStdString(); }

// Each widget carries its numeric id as its object name, the same scheme the dialogs use for
// themselves.
QLineEdit* Edit(QWidget* parent, int id, bool readOnly = false) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::number(id));
  edit->setReadOnly(readOnly);
  return edit;
}

// Auto-default is off, so a focused button never takes Enter; Enter goes only to the button given
// setDefault, if there is one.
QPushButton* Button(QWidget* parent, int id, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::number(id));
  button->setAutoDefault(false);
  return button;
}

QCheckBox* Check(QWidget* parent, int id, const QString& text) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(QString::number(id));
  return box;
}

// Blocking signals keeps a program-side write from firing textChanged, which would otherwise run
// ReadControls or the date and exposure handlers again.
void Put(QLineEdit* edit, const std::string& text) {
  const QSignalBlocker block(edit);
  edit->setText(Q(text));
}

// Any nonzero value counts as checked.
void Put(QCheckBox* box, int checked) {
  const QSignalBlocker block(box);
  box->setChecked(checked != 0);
}

// Callers test the result for null and then fall back to empty text or a zero band.
Application* App() { return Application::instance(); }

}  // namespace

// Setting a mask changes the text; that is no edit of the user's.
void SetRaMask(QLineEdit* edit) {
  // In the RA mask each 9 demands a digit and '_' is the shown blank.
  const QSignalBlocker block(edit);
  edit->setInputMask("99:99:99.999;_");
}
void SetDecMask(QLineEdit* edit) {
  // The leading '#' takes a digit or a sign, so a declination can be typed as, for example,
  // +12:34:56.78.
  const QSignalBlocker block(edit);
  edit->setInputMask("#99:99:99.99;_");
}

// For example, "1234567" in the RA mask shows "12:34:56.7__".
void SetMaskedText(QLineEdit* edit, const QString& digits) {
  const QSignalBlocker block(edit);
  // The mask places each character in the next input position and shows
  // the prompt where the digits run out.
  edit->setText(digits);
}

// ---------------------------------------------------------------------------
// Catalogue-extraction dialog

CatalogExtractionDialog::CatalogExtractionDialog(ImageDocument* owner, QWidget* parent)
    : QDialog(parent), document(owner) {
  setObjectName("179");
  auto* grid = new QGridLayout(this);
  int row = 0;
  // addRow puts the label at the given column and the field one column to its right on the current
  // row; it never advances row, so each caller moves to the next row with ++row or row++.
  auto addRow = [&](const QString& label, QWidget* field, int column = 0) {
    grid->addWidget(new QLabel(label, this), row, column);
    grid->addWidget(field, row, column + 1);
  };
  raEdit = Edit(this, 1000);
  decEdit = Edit(this, 1001);
  addRow("RA Center", raEdit);
  addRow("DEC Center", decEdit, 2);
  findCoordinateButton = Button(this, 1273, "Find Coordinate obj");
  grid->addWidget(findCoordinateButton, row, 4);
  findToLogButton = Button(this, 1031, "Find to Log");
  grid->addWidget(findToLogButton, row++, 5);
  dateEdit = Edit(this, 1055);
  timeEdit = Edit(this, 1056);
  exposureEdit = Edit(this, 1259);
  addRow("Date ", dateEdit);
  addRow("Time  Start Exp. (UT)", timeEdit, 2);
  addRow("Exposure (sec.)", exposureEdit, 4);
  ++row;
  midEdit = Edit(this, 1260, true);
  addRow("Date/Time at Middle exposure", midEdit);
  ++row;
  magMinEdit = Edit(this, 1004);
  magMaxEdit = Edit(this, 1049);
  addRow(" Min Magnitude", magMinEdit);
  addRow(" Max Magnitude", magMaxEdit, 2);
  ++row;
  auto* filter = new QGroupBox("Filter", this);
  auto* filterLayout = new QHBoxLayout(filter);
  filterLayout->addWidget(new QLabel("Mag. Passband", filter));
  bandR = new QRadioButton("R", filter);
  bandV = new QRadioButton("V", filter);
  bandB = new QRadioButton("B", filter);
  bandR->setObjectName("1134");
  bandV->setObjectName("1135");
  bandB->setObjectName("1136");
  // The three radios are not exclusive in Qt's sense. OnBand checks exactly one of them, and
  // OnInitDialog leaves all three unchecked when the saved band is not R, V or B.
  for (QRadioButton* radio : {bandR, bandV, bandB}) {
    radio->setAutoExclusive(false);
    filterLayout->addWidget(radio);
  }
  auto* g = new QLabel("G", filter);
  g->setObjectName("1240");
  filterLayout->addWidget(g);
  grid->addWidget(filter, row++, 0, 1, 6);
  // The range boxes have no text of their own; the label to their right names them.
  fullRangeCheck = Check(this, 1241, "");
  fullXEdit = Edit(this, 1058);
  fullYEdit = Edit(this, 1059);
  grid->addWidget(fullRangeCheck, row, 0);
  addRow("Full Range x ( ' )", fullXEdit, 1);
  addRow("Full Range y ( ' )", fullYEdit, 3);
  ++row;
  boxRangeCheck = Check(this, 1243, "");
  boxXEdit = Edit(this, 1050);
  boxYEdit = Edit(this, 1261);
  grid->addWidget(boxRangeCheck, row, 0);
  addRow("Box Range x ( ' )", boxXEdit, 1);
  addRow("Box Range y ( ' )", boxYEdit, 3);
  ++row;
  previewCheck = Check(this, 1008, "Preview From Internet");
  extractCheck = Check(this, 1053, "Extract From Internet");
  grid->addWidget(previewCheck, row, 0, 1, 2);
  grid->addWidget(extractCheck, row++, 2, 1, 2);
  statusEdit = Edit(this, 1003, true);
  requestEdit = Edit(this, 1054, true);
  grid->addWidget(statusEdit, row++, 0, 1, 6);
  grid->addWidget(requestEdit, row++, 0, 1, 6);
  // Load Stars is the only default button, so Enter runs OnLoadStars.
  loadStarsButton = Button(this, 1, "Load Stars");
  loadStarsButton->setDefault(true);
  useLastButton = Button(this, 1030, "Use Last");
  exitButton = Button(this, 2, "Exit");
  grid->addWidget(loadStarsButton, row, 0, 1, 2);
  grid->addWidget(useLastButton, row, 2, 1, 2);
  grid->addWidget(exitButton, row, 4, 1, 2);
  setWindowTitle("USNOB1 ");

  connect(loadStarsButton, &QPushButton::clicked, this, [this] { OnLoadStars(); });
  connect(useLastButton, &QPushButton::clicked, this, [this] { OnUseLast(); });
  connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(findToLogButton, &QPushButton::clicked, this, [this] { OnFindToLog(); });
  connect(findCoordinateButton, &QPushButton::clicked, this, [this] { OnFindCoordinate(); });
  connect(previewCheck, &QCheckBox::clicked, this, [this] { OnPreviewCheck(); });
  connect(extractCheck, &QCheckBox::clicked, this, [this] { OnExtractCheck(); });
  connect(fullRangeCheck, &QCheckBox::clicked, this, [this] { OnFullRangeCheck(); });
  connect(boxRangeCheck, &QCheckBox::clicked, this, [this] { OnBoxRangeCheck(); });
  connect(bandR, &QRadioButton::clicked, this, [this] { OnBand("R"); });
  connect(bandV, &QRadioButton::clicked, this, [this] { OnBand("V"); });
  connect(bandB, &QRadioButton::clicked, this, [this] { OnBand("B"); });
  connect(dateEdit, &QLineEdit::textChanged, this, [this] { OnDateOrTimeChange(); });
  connect(timeEdit, &QLineEdit::textChanged, this, [this] { OnDateOrTimeChange(); });
  connect(exposureEdit, &QLineEdit::textChanged, this, [this] { OnExposureChange(); });
  // Every change in these edits refreshes the members. Date, time and exposure have their own
  // handlers instead, and midEdit and requestEdit are read-only, so they are not connected.
  for (QLineEdit* edit : {raEdit, decEdit, statusEdit, magMinEdit, magMaxEdit, boxXEdit, fullXEdit,
                          fullYEdit, boxYEdit}) {
    connect(edit, &QLineEdit::textChanged, this, [this] { ReadControls(); });
  }
}

// RA and Dec are read here but never written back by WriteControls, because they go only through
// SetMaskedText. bandText is not read here; OnBand sets it. The writing_ guard makes a call during
// WriteControls a no-op.
void CatalogExtractionDialog::ReadControls() {
  if (writing_) return;
  raText = S(raEdit);
  decText = S(decEdit);
  dateText = S(dateEdit);
  startTimeText = S(timeEdit);
  exposureText = S(exposureEdit);
  midExposureText = S(midEdit);
  magnitudeMinText = S(magMinEdit);
  magnitudeMaxText = S(magMaxEdit);
  fullRangeXText = S(fullXEdit);
  fullRangeYText = S(fullYEdit);
  boxRangeXText = S(boxXEdit);
  boxRangeYText = S(boxYEdit);
  statusText = S(statusEdit);
  requestLineText = S(requestEdit);
  previewChecked = previewCheck->isChecked() ? 1 : 0;
  extractChecked = extractCheck->isChecked() ? 1 : 0;
  fullRangeChecked = fullRangeCheck->isChecked() ? 1 : 0;
  boxRangeChecked = boxRangeCheck->isChecked() ? 1 : 0;
}

void CatalogExtractionDialog::WriteControls() {
  // Any handler reached while the widgets are being written sees writing_ and returns at once.
  writing_ = true;
  // The masked fields show what was put into them through their masks.
  Put(dateEdit, dateText);
  Put(timeEdit, startTimeText);
  Put(exposureEdit, exposureText);
  Put(midEdit, midExposureText);
  Put(magMinEdit, magnitudeMinText);
  Put(magMaxEdit, magnitudeMaxText);
  Put(fullXEdit, fullRangeXText);
  Put(fullYEdit, fullRangeYText);
  Put(boxXEdit, boxRangeXText);
  Put(boxYEdit, boxRangeYText);
  Put(statusEdit, statusText);
  Put(requestEdit, requestLineText);
  Put(previewCheck, previewChecked);
  Put(extractCheck, extractChecked);
  Put(fullRangeCheck, fullRangeChecked);
  Put(boxRangeCheck, boxRangeChecked);
  writing_ = false;
}

// Runs on every exec, so full range is always the starting choice and useLast starts false. The
// masks are set before the compact digits are written, so the digits flow into the mask positions.
// The first WriteControls shows the values the caller set. RecomputeMidExposure then works from
// those members, and the second WriteControls shows the new midExposureText.
void CatalogExtractionDialog::OnInitDialog() {
  useLast = false;
  fullRangeChecked = 1;
  boxRangeChecked = 0;
  boxXEdit->setEnabled(false);
  boxYEdit->setEnabled(false);
  fullXEdit->setEnabled(true);
  fullYEdit->setEnabled(true);
  // The band comes from the application settings, and is 0 when there is no application.
  const char band = App() ? App()->settings.passBand : 0;
  for (auto [radio, letter] : {std::pair{bandR, 'R'}, {bandV, 'V'}, {bandB, 'B'}}) {
    radio->setChecked(band == letter);
  }
  bandText = (band == 'R' || band == 'V' || band == 'B') ? std::string(1, band) : std::string();
  statusEdit->hide();
  // With gaiaMode 1 the R, V and B radios are hidden; the G label always stays.
  if (gaiaMode == 1) {
    bandR->hide();
    bandV->hide();
    bandB->hide();
  }
  setWindowTitle(captionText.empty() ? " Read Stars catalog" : Q(captionText));
  SetRaMask(raEdit);
  SetDecMask(decEdit);
  SetMaskedText(raEdit, Q(compactRaText));
  SetMaskedText(decEdit, Q(compactDecText));
  WriteControls();
  RecomputeMidExposure();
  WriteControls();
  // The button is shown only when the observation log for dateText can be read.
  findToLogButton->setVisible(FindToLog(false));
}

// Each run starts from OnInitDialog, so the members set by the caller since the last run are what
// the widgets show.
int CatalogExtractionDialog::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CatalogExtractionDialog::RecomputeMidExposure() {
  try {
    // The result stays in midExposureText until the next WriteControls shows it.
    midExposureText = image::FormatMpcMidExposureDate(dateText, startTimeText, exposureText);
  } catch (const image::TextArgumentError&) {
    // A date or time still being typed: the last value stays.
  }
}

// Validates the fields and writes the field centre into the image header, and the dialog stays
// open on any failed check. Untyped RA positions become zeros, so "12:34:__.___" gives
// "12:34:00.000". A declination whose first character is still '_' has no sign and is refused.
void CatalogExtractionDialog::OnLoadStars() {
  std::string ra = raText, dec = decText;
  std::replace(ra.begin(), ra.end(), '_', '0');
  if (!dec.empty() && dec[0] == '_') {
    platform::ShowMessage("Declination valid sign only  + or - ");
    return;
  }
  std::replace(dec.begin(), dec.end(), '_', '0');
  if (!image::MatchDigitMask("##:##:##.##", startTimeText)) {
    platform::ShowMessage("Time format error (3) ( hh:mm:ss.ss ) ");
    return;
  }
  if (!image::MatchDigitMask("####-##-##", dateText)) {
    platform::ShowMessage("Date format error ( aaa-mm-gg ) ");
    return;
  }
  // Only the header receives the zero-filled copies: the ReadControls that follows reads raText
  // and decText again, blanks and all.
  if (document) catalog::UpdateHeaderWcsCards(document->image, ra, dec);
  ReadControls();
  accept();
}

// Accepts without any of the format checks or the header update that Load Stars does.
void CatalogExtractionDialog::OnUseLast() {
  useLast = true;
  ReadControls();
  accept();
}

// Checkbox clicks never pass through ReadControls, so previewChecked still holds the old state
// here. A click on an unchecked box turns it on and clears Extract, while a click on a checked box
// is undone by WriteControls. The pair therefore behaves like radio buttons.
void CatalogExtractionDialog::OnPreviewCheck() {
  statusEdit->hide();
  if (previewChecked == 0) {
    previewChecked = 1;
    extractChecked = 0;
  }
  WriteControls();
}

void CatalogExtractionDialog::OnExtractCheck() {
  statusEdit->hide();
  if (extractChecked == 0) {
    extractChecked = 1;
    previewChecked = 0;
  }
  WriteControls();
}

// Works like the Preview and Extract pair: clicking an already checked Full Range box leaves it
// checked, and only Box Range clears it.
void CatalogExtractionDialog::OnFullRangeCheck() {
  if (fullRangeChecked == 0) {
    fullRangeChecked = 1;
    boxRangeChecked = 0;
    fullXEdit->setEnabled(true);
    fullYEdit->setEnabled(true);
    boxXEdit->setEnabled(false);
    boxYEdit->setEnabled(false);
  }
  WriteControls();
}

void CatalogExtractionDialog::OnBoxRangeCheck() {
  // A selection counts as missing when top plus bottom, or left plus right, is zero. In that case
  // the box is unchecked again and Full Range keeps its state.
  const image::FitsImage* image = document ? &document->image : nullptr;
  if (!image || image->selectionTop + image->selectionBottom == 0 ||
      image->selectionLeft + image->selectionRight == 0) {
    boxRangeChecked = 0;
    WriteControls();
    platform::ShowMessage("No selected area ");
    return;
  }
  if (boxRangeChecked == 0) {
    boxRangeChecked = 1;
    fullRangeChecked = 0;
    boxXEdit->setEnabled(true);
    boxYEdit->setEnabled(true);
    fullXEdit->setEnabled(false);
    fullYEdit->setEnabled(false);
  }
  WriteControls();
}

// Does by hand the exclusivity that was switched off in the constructor. letter is always one of
// the string literals "R", "V" or "B".
void CatalogExtractionDialog::OnBand(const char* letter) {
  bandR->setChecked(letter[0] == 'R');
  bandV->setChecked(letter[0] == 'V');
  bandB->setChecked(letter[0] == 'B');
  bandText = letter;
}

// Reads all fields, recomputes the middle of the exposure, and shows it in midEdit.
void CatalogExtractionDialog::OnDateOrTimeChange() {
  if (writing_) return;
  ReadControls();
  RecomputeMidExposure();
  WriteControls();
}

void CatalogExtractionDialog::OnExposureChange() {
  if (writing_) return;
  ReadControls();
  // atof gives 0 for text that starts with no number. Anything not in (0, 30000] is replaced by
  // "0", so typing "45000" or "-5" leaves "0" in the field. The Put is signal-blocked and so does
  // not re-enter this handler.
  const double exposure = std::atof(exposureText.c_str());
  if (exposure <= 0 || exposure > 30000) {
    exposureText = "0";
    Put(exposureEdit, exposureText);
  }
  RecomputeMidExposure();
  WriteControls();
}

// With search false it only reports whether the log for dateText could be read, which is how the
// button's visibility is decided. With search true it also looks up the centre for the
// mid-exposure time and exposure, and fills RA and Dec through their masks. It returns true
// whenever the log was read, even if no centre was found.
bool CatalogExtractionDialog::FindToLog(bool search) {
  const std::string folder = App() ? App()->startFolder : std::string();
  // The start folder keeps its trailing backslash; the log sits right in it.
  std::string base = folder;
  // One trailing '\\' is removed before ObservationLogPath joins the folder and the date.
  if (!base.empty() && base.back() == '\\') base.pop_back();
  const auto text = platform::ReadWholeFile(catalog::ObservationLogPath(base, dateText));
  if (!text) return false;
  if (!search) return true;
  const auto centre = catalog::FindLogCentre(*text, midExposureText, exposureText);
  if (!centre) return true;
  compactRaText = centre->raDigits;
  compactDecText = centre->decDigits;
  SetMaskedText(raEdit, Q(compactRaText));
  SetMaskedText(decEdit, Q(compactDecText));
  ReadControls();
  return true;
}

void CatalogExtractionDialog::OnFindToLog() { FindToLog(true); }

void CatalogExtractionDialog::OnFindCoordinate() {
  if (!document) return;
  image::FitsImage& image = document->image;
  Application* app = App();
  FieldCenterDialog find(this);
  find.objectName = app ? app->currentObjectName : std::string();
  // The image's own object name wins over the application's when it is longer than one character.
  if (image.objectName.size() > 1) find.objectName = image.objectName;
  find.observatoryCode = image.observatoryCode;
  find.startTime = image.mpcDate;
  find.stopTime = image.mpcDateLater;
  find.exec();
  // A nonzero result covers Exit or Esc (-1 from reject), a failed request, and a position shorter
  // than ten characters.
  if (find.lookupResult != 0) return;
  FieldCenterConfirmDialog confirm(this);
  confirm.currentRa = raText;
  // With positionText "12:34:56 +12:34:56", newRa is "12:34:56" and newDec is "+12:34:56".
  confirm.newRa = find.positionText.substr(0, 8);
  confirm.currentDec = decText;
  confirm.newDec = find.positionText.size() > 9 ? find.positionText.substr(9, 9) : std::string();
  std::string raDigits = confirm.newRa, decDigits = confirm.newDec;
  raDigits.erase(std::remove(raDigits.begin(), raDigits.end(), ':'), raDigits.end());
  decDigits.erase(std::remove(decDigits.begin(), decDigits.end(), ':'), decDigits.end());
  // Nothing changes unless the new coordinates are confirmed. On confirmation the application's
  // object name, the image's name and its observatory code are all replaced.
  if (confirm.exec() != QDialog::Accepted) return;
  if (app) app->currentObjectName = find.objectName;
  image.objectName = find.objectName;
  image.observatoryCode = find.observatoryCode;
  // Padding fills the masks: "123456" plus "000" covers hh:mm:ss.sss, and "+123456" plus "00"
  // covers the sign and dd:mm:ss.ss.
  SetMaskedText(raEdit, Q(raDigits + "000"));
  SetMaskedText(decEdit, Q(decDigits + "00"));
  ReadControls();
}

// ---------------------------------------------------------------------------
// Field-centre lookup and its confirmation

FieldCenterDialog::FieldCenterDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("221");
  setWindowTitle("Find Coordinate to Center Field");
  auto* grid = new QGridLayout(this);
  nameEdit = Edit(this, 1000);
  codeEdit = Edit(this, 1001);
  grid->addWidget(new QLabel("Object Name  or MPC Number", this), 0, 0);
  grid->addWidget(nameEdit, 0, 1);
  grid->addWidget(new QLabel("Observatory code", this), 1, 0);
  grid->addWidget(codeEdit, 1, 1);
  grid->addWidget(new QLabel("Ex. :  \"45P\"  or \"C/2011 W3\"", this), 2, 0, 1, 2);
  grid->addWidget(new QLabel(" or  \"apophis\" or  \"233559\"", this), 3, 0, 1, 2);
  horizonsButton = Button(this, 1030, "Find Object ( ID or Name)");
  scoutButton = Button(this, 1031, "Find  ( Only Confirmation obj.)");
  exitButton = Button(this, 2, "Exit");
  grid->addWidget(horizonsButton, 4, 0);
  grid->addWidget(scoutButton, 4, 1);
  grid->addWidget(exitButton, 5, 1);
  connect(horizonsButton, &QPushButton::clicked, this, [this] { OnFindHorizons(); });
  connect(scoutButton, &QPushButton::clicked, this, [this] { OnFindScout(); });
  // Exit goes through the overridden reject, so it marks the lookup as cancelled.
  connect(exitButton, &QPushButton::clicked, this, &FieldCenterDialog::reject);
  connect(nameEdit, &QLineEdit::textChanged, this, [this] { ReadControls(); });
  connect(codeEdit, &QLineEdit::textChanged, this, [this] { ReadControls(); });
}

void FieldCenterDialog::ReadControls() {
  objectName = S(nameEdit);
  observatoryCode = S(codeEdit);
}

void FieldCenterDialog::WriteControls() {
  Put(nameEdit, objectName);
  Put(codeEdit, observatoryCode);
}

int FieldCenterDialog::exec() {
  WriteControls();
  return QDialog::exec();
}

// Esc also arrives here, so every way out other than a lookup or Enter sets lookupResult to -1.
void FieldCenterDialog::reject() {
  lookupResult = -1;
  QDialog::reject();
}

void FieldCenterDialog::keyPressEvent(QKeyEvent* event) {
  // Enter is the dialog's OK: it ends without a lookup.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    ReadControls();
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// An empty name only shows a message, and the dialog stays open. Otherwise the Scout or Horizons
// address is built, with a stop time only for Horizons, and the service is read, with 0 meaning
// success. A returned position shorter than ten characters is turned into -1. The dialog is
// accepted whatever the result, so callers must test lookupResult and not rely on the exec value.
void FieldCenterDialog::Lookup(bool scout) {
  lookupResult = 0;
  if (objectName.empty()) {
    platform::ShowMessage("Missing name or number object");
    return;
  }
  const OnlineServiceAddresses& services = ServiceAddresses();
  url = scout ? catalog::BuildScoutUrl(observatoryCode, objectName, startTime, services.scout)
              : catalog::BuildHorizonsUrl(observatoryCode, objectName, startTime, stopTime,
                                          services.horizons);
  stars::ScratchRecord scratch;
  catalog::PositionAnswer answer;
  lookupResult =
      scout ? catalog::ReadScoutPosition(url, answer) : catalog::ReadHorizonsPosition(url, answer);
  if (lookupResult == 0) {
    scratch.spareText = answer.positionText;
    scratch.magnitude = answer.magnitude;
    positionText = scratch.spareText;
    lookupResult = positionText.size() >= 10 ? 0 : -1;
    magnitude = scratch.magnitude;
  }
  ReadControls();
  accept();
}

void FieldCenterDialog::OnFindHorizons() { Lookup(false); }
void FieldCenterDialog::OnFindScout() { Lookup(true); }

// All fields are read-only; only Confirm gives QDialog::Accepted.
FieldCenterConfirmDialog::FieldCenterConfirmDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("222");
  setWindowTitle("New Coordinates of Center");
  auto* grid = new QGridLayout(this);
  currentRaEdit = Edit(this, 1275, true);
  newRaEdit = Edit(this, 1276, true);
  currentDecEdit = Edit(this, 1277, true);
  newDecEdit = Edit(this, 1278, true);
  magnitudeEdit = Edit(this, 1000, true);
  grid->addWidget(new QLabel("Current Coordinate", this), 0, 1);
  grid->addWidget(new QLabel("New Coordinates", this), 0, 2);
  grid->addWidget(new QLabel("RA", this), 1, 0);
  grid->addWidget(currentRaEdit, 1, 1);
  grid->addWidget(newRaEdit, 1, 2);
  grid->addWidget(new QLabel("DEC", this), 2, 0);
  grid->addWidget(currentDecEdit, 2, 1);
  grid->addWidget(newDecEdit, 2, 2);
  grid->addWidget(new QLabel("Mag.", this), 3, 0);
  grid->addWidget(magnitudeEdit, 3, 1);
  confirmButton = Button(this, 1, "Confirm new coordinates");
  confirmButton->setDefault(true);
  exitButton = Button(this, 2, "Exit  ( No  Replace )");
  grid->addWidget(confirmButton, 4, 1);
  grid->addWidget(exitButton, 4, 2);
  connect(confirmButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);
}

// The fields are filled from members the caller sets before exec.
int FieldCenterConfirmDialog::exec() {
  Put(currentRaEdit, currentRa);
  Put(newRaEdit, newRa);
  Put(currentDecEdit, currentDec);
  Put(newDecEdit, newDec);
  Put(magnitudeEdit, magnitudeText);
  return QDialog::exec();
}

// ---------------------------------------------------------------------------
// Known-object lookup

KnownObjectDialog::KnownObjectDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("216");
  setWindowTitle("Find Object Position");
  auto* layout = new QGridLayout(this);
  auto* known = new QGroupBox("Find known object position", this);
  auto* knownGrid = new QGridLayout(known);
  nameEdit = Edit(known, 1000);
  codeEdit = Edit(known, 1050);
  knownGrid->addWidget(new QLabel("Object Name  or MPC Number", known), 0, 0);
  knownGrid->addWidget(nameEdit, 0, 1);
  knownGrid->addWidget(new QLabel("Observatory Code", known), 1, 0);
  knownGrid->addWidget(codeEdit, 1, 1);
  horizonsButton = Button(known, 1, "Find Object  ( ID   or  Name  )");
  horizonsButton->setDefault(true);
  scoutButton = Button(known, 1031, "Find  ( only confirmation OBJ ) ");
  previewButton = Button(known, 1030, "Preview");
  // Preview stays hidden, so only a program-side click would reach OnPreview.
  previewButton->hide();
  knownGrid->addWidget(horizonsButton, 2, 0);
  knownGrid->addWidget(scoutButton, 2, 1);
  knownGrid->addWidget(previewButton, 3, 0);
  auto* field = new QGroupBox("Find objects in the field", this);
  auto* fieldGrid = new QGridLayout(field);
  // The field-search group only shows the date, centre and radius the caller supplied.
  dateEdit = Edit(field, 1001, true);
  raEdit = Edit(field, 1004, true);
  decEdit = Edit(field, 1049, true);
  radiusEdit = Edit(field, 1003, true);
  fieldGrid->addWidget(new QLabel("Date ( UT ) :", field), 0, 0);
  fieldGrid->addWidget(dateEdit, 0, 1);
  fieldGrid->addWidget(new QLabel("AR : ", field), 1, 0);
  fieldGrid->addWidget(raEdit, 1, 1);
  fieldGrid->addWidget(new QLabel("DEC : ", field), 2, 0);
  fieldGrid->addWidget(decEdit, 2, 1);
  fieldGrid->addWidget(new QLabel("Radius of search : ", field), 3, 0);
  fieldGrid->addWidget(radiusEdit, 3, 1);
  checkerButton = Button(field, 1142, "Minor Planet Checker web page");
  fieldGrid->addWidget(checkerButton, 4, 0, 1, 2);
  exitButton = Button(this, 2, "Exit");
  layout->addWidget(known, 0, 0);
  layout->addWidget(field, 1, 0);
  layout->addWidget(exitButton, 2, 0);
  connect(horizonsButton, &QPushButton::clicked, this, [this] { OnFindHorizons(); });
  connect(scoutButton, &QPushButton::clicked, this, [this] { OnFindScout(); });
  connect(previewButton, &QPushButton::clicked, this, [this] { OnPreview(); });
  connect(checkerButton, &QPushButton::clicked, this, [this] { OnCheckerPage(); });
  connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(nameEdit, &QLineEdit::textChanged, this, [this] { ReadControls(); });
  connect(codeEdit, &QLineEdit::textChanged, this, [this] { ReadControls(); });
}

void KnownObjectDialog::ReadControls() {
  objectName = S(nameEdit);
  displayDate = S(dateEdit);
  observatoryCode = S(codeEdit);
  searchRadiusText = S(radiusEdit);
  centreRaText = S(raEdit);
  centreDecText = S(decEdit);
}

void KnownObjectDialog::WriteControls() {
  Put(nameEdit, objectName);
  Put(dateEdit, displayDate);
  Put(codeEdit, observatoryCode);
  Put(radiusEdit, searchRadiusText);
  Put(raEdit, centreRaText);
  Put(decEdit, centreDecText);
}

int KnownObjectDialog::exec() {
  WriteControls();
  return QDialog::exec();
}

// Only the address is built and the dialog closed; no request is sent here.
void KnownObjectDialog::OnFindHorizons() {
  horizonsUrl = catalog::BuildHorizonsUrl(observatoryCode, objectName, startTime, stopTime,
                                          ServiceAddresses().horizons);
  ReadControls();
  accept();
}

// As with Horizons, only the Scout address is stored for after the dialog closes.
void KnownObjectDialog::OnFindScout() {
  scoutUrl =
      catalog::BuildScoutUrl(observatoryCode, objectName, startTime, ServiceAddresses().scout);
  ReadControls();
  accept();
}

// Opens the same Horizons address in the browser and leaves the dialog open.
void KnownObjectDialog::OnPreview() {
  horizonsUrl = catalog::BuildHorizonsUrl(observatoryCode, objectName, startTime, stopTime,
                                          ServiceAddresses().horizons);
  platform::OpenInBrowser(horizonsUrl);
}

void KnownObjectDialog::OnCheckerPage() {
  platform::OpenInBrowser(ServiceAddresses().minorPlanetChecker);
}

// ---------------------------------------------------------------------------
// Sky-survey request

SkySurveyDialog::SkySurveyDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("226");
  setWindowTitle("Digital Sky Survey");
  auto* grid = new QGridLayout(this);
  raEdit = Edit(this, 1299);
  decEdit = Edit(this, 1300);
  widthEdit = Edit(this, 1301);
  heightEdit = Edit(this, 1302);
  grid->addWidget(new QLabel("Center ( RA )", this), 0, 0);
  grid->addWidget(new QLabel("Center ( DEC )", this), 0, 1);
  grid->addWidget(new QLabel("X  (arcminutes)", this), 0, 2);
  grid->addWidget(new QLabel("Y (arcminutes)", this), 0, 3);
  grid->addWidget(raEdit, 1, 0);
  grid->addWidget(decEdit, 1, 1);
  grid->addWidget(widthEdit, 1, 2);
  grid->addWidget(heightEdit, 1, 3);
  viewButton = Button(this, 1, "View DSS Image  ( image ");
  viewButton->setDefault(true);
  saveButton = Button(this, 1030, "Save image.fit   to download folder");
  exitButton = Button(this, 2, "Exit");
  viewHdButton = Button(this, 1031, "View Image HD");
  // View HD stays hidden, so choice 2 comes only from a program-side click.
  viewHdButton->hide();
  grid->addWidget(viewButton, 2, 0, 1, 4);
  grid->addWidget(saveButton, 3, 0, 1, 4);
  grid->addWidget(viewHdButton, 4, 0, 1, 2);
  grid->addWidget(exitButton, 4, 3);
  // Each button ends the dialog with its own code: 1 view, 3 save, 2 view HD, 0 exit.
  connect(viewButton, &QPushButton::clicked, this, [this] { End(1); });
  connect(saveButton, &QPushButton::clicked, this, [this] { End(3); });
  connect(viewHdButton, &QPushButton::clicked, this, [this] { End(2); });
  connect(exitButton, &QPushButton::clicked, this, [this] { End(0); });
}

// Masks first, then the compact digits, as in the extraction dialog.
int SkySurveyDialog::exec() {
  SetRaMask(raEdit);
  SetDecMask(decEdit);
  SetMaskedText(raEdit, Q(centreRaDigits));
  SetMaskedText(decEdit, Q(centreDecDigits));
  Put(widthEdit, widthText);
  Put(heightEdit, heightText);
  return QDialog::exec();
}

// Exit rejects without reading anything. Every other choice copies back the two sizes before
// accepting, while the RA and Dec edits are never read, so the centre digits keep the values the
// caller set.
void SkySurveyDialog::End(int chosen) {
  choice = chosen;
  if (chosen == 0) {
    reject();
    return;
  }
  widthText = S(widthEdit);
  heightText = S(heightEdit);
  accept();
}

}  // namespace velmora::app
