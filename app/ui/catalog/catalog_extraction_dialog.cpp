/*
 * Collects the field centre, date, start time, exposure, magnitude range, passband and extent for
 * a star-catalogue request, and writes the centre into the document's header on Load Stars. The
 * constructor lays out the controls and connects each one to a handler. Handlers change the public
 * members and then call WriteControls to show them. ReadControls copies the controls back into the
 * members, and the writing_ flag stops it while WriteControls is running. exec() calls
 * OnInitDialog before the event loop starts. Find Coordinate runs FieldCenterDialog and then
 * FieldCenterConfirmDialog, and refills RA and DEC only when both succeed.
 */
#include "app/ui/catalog/catalog_extraction_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstdlib>

#include "app/ui/catalog/catalog_commands.h"
#include "app/ui/catalog/coordinate_masks.h"
#include "app/ui/catalog/field_center_confirm_dialog.h"
#include "app/ui/catalog/field_center_dialog.h"
#include "app/ui/controls/dialog_fields.h"
#include "app/ui/controls/named_controls.h"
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

// Every caller here tests the result for null before reading settings, the start folder or the
// current object name.
Application* App() { return Application::instance(); }

}  // namespace

CatalogExtractionDialog::CatalogExtractionDialog(ImageDocument* owner, QWidget* parent)
    : QDialog(parent), document(owner) {
  setObjectName("catalogExtractionDialog");
  auto* grid = new QGridLayout(this);
  int row = 0;
  // Places the label at the given column and the field one column to its right, on the current
  // row, without moving to the next row. Callers advance row themselves, so RA takes columns 0–1
  // and DEC columns 2–3 of the same row.
  auto addRow = [&](const QString& label, QWidget* field, int column = 0) {
    grid->addWidget(new QLabel(label, this), row, column);
    grid->addWidget(field, row, column + 1);
  };
  raEdit = MakeEdit(this, "raEdit");
  decEdit = MakeEdit(this, "decEdit");
  addRow("RA Center", raEdit);
  addRow("DEC Center", decEdit, 2);
  findCoordinateButton = MakeButton(this, "findCoordinateButton", "Find Coordinate obj");
  grid->addWidget(findCoordinateButton, row, 4);
  findToLogButton = MakeButton(this, "findToLogButton", "Find to Log");
  grid->addWidget(findToLogButton, row++, 5);
  dateEdit = MakeEdit(this, "dateEdit");
  timeEdit = MakeEdit(this, "timeEdit");
  exposureEdit = MakeEdit(this, "exposureEdit");
  addRow("Date ", dateEdit);
  addRow("Time  Start Exp. (UT)", timeEdit, 2);
  addRow("Exposure (sec.)", exposureEdit, 4);
  ++row;
  midEdit = MakeEdit(this, "midEdit", true);
  // The MPC date with its eight decimals of the day, shown whole.
  grid->addWidget(new QLabel("Date/Time at Middle exposure", this), row, 0);
  grid->addWidget(midEdit, row, 1, 1, 2);
  FitFieldToText(midEdit, "2024 12 31.99999999");
  ++row;
  magMinEdit = MakeEdit(this, "magMinEdit");
  magMaxEdit = MakeEdit(this, "magMaxEdit");
  addRow(" Min Magnitude", magMinEdit);
  addRow(" Max Magnitude", magMaxEdit, 2);
  ++row;
  auto* filter = new QGroupBox("Filter", this);
  auto* filterLayout = new QHBoxLayout(filter);
  filterLayout->addWidget(new QLabel("Mag. Passband", filter));
  bandR = new QRadioButton("R", filter);
  bandV = new QRadioButton("V", filter);
  bandB = new QRadioButton("B", filter);
  bandR->setObjectName("bandR");
  bandV->setObjectName("bandV");
  bandB->setObjectName("bandB");
  // Auto-exclusion is off, so OnInitDialog and OnBand set all three buttons explicitly; at most
  // one ends up checked.
  for (QRadioButton* radio : {bandR, bandV, bandB}) {
    radio->setAutoExclusive(false);
    filterLayout->addWidget(radio);
  }
  auto* g = new QLabel("G", filter);
  g->setObjectName("gaiaBandLabel");
  filterLayout->addWidget(g);
  grid->addWidget(filter, row++, 0, 1, 6);
  fullRangeCheck = MakeCheck(this, "fullRangeCheck", "");
  fullXEdit = MakeEdit(this, "fullXEdit");
  fullYEdit = MakeEdit(this, "fullYEdit");
  grid->addWidget(fullRangeCheck, row, 0);
  addRow("Full Range x ( ' )", fullXEdit, 1);
  addRow("Full Range y ( ' )", fullYEdit, 3);
  ++row;
  boxRangeCheck = MakeCheck(this, "boxRangeCheck", "");
  boxXEdit = MakeEdit(this, "boxXEdit");
  boxYEdit = MakeEdit(this, "boxYEdit");
  grid->addWidget(boxRangeCheck, row, 0);
  addRow("Box Range x ( ' )", boxXEdit, 1);
  addRow("Box Range y ( ' )", boxYEdit, 3);
  ++row;
  previewCheck = MakeCheck(this, "previewCheck", "Preview From Internet");
  extractCheck = MakeCheck(this, "extractCheck", "Extract From Internet");
  grid->addWidget(previewCheck, row, 0, 1, 2);
  grid->addWidget(extractCheck, row++, 2, 1, 2);
  statusEdit = MakeEdit(this, "statusEdit", true);
  requestEdit = MakeEdit(this, "requestEdit", true);
  grid->addWidget(statusEdit, row++, 0, 1, 6);
  grid->addWidget(requestEdit, row++, 0, 1, 6);
  loadStarsButton = MakeButton(this, "loadStarsButton", "Load Stars");
  // Pressing Enter triggers Load Stars and its format checks.
  loadStarsButton->setDefault(true);
  useLastButton = MakeButton(this, "useLastButton", "Use Last");
  exitButton = MakeButton(this, "exitButton", "Exit");
  grid->addWidget(loadStarsButton, row, 0, 1, 2);
  grid->addWidget(useLastButton, row, 2, 1, 2);
  grid->addWidget(exitButton, row, 4, 1, 2);
  setWindowTitle("USNOB1 ");
  // However small the dialog is made, every field shows its longest text whole.
  const std::pair<QLineEdit*, const char*> widest[] = {
      {raEdit, "00:00:00.000"},  {decEdit, "+00:00:00.00"},   {dateEdit, "0000-00-00"},
      {timeEdit, "00:00:00.00"}, {exposureEdit, "30000.000"}, {magMinEdit, "00.00"},
      {magMaxEdit, "00.00"},     {fullXEdit, "0000.0"},       {fullYEdit, "0000.0"},
      {boxXEdit, "0000.0"},      {boxYEdit, "0000.0"}};
  for (const auto& [edit, text] : widest) FitFieldToText(edit, text);

  connect(loadStarsButton, &QPushButton::clicked, this, [this] { OnLoadStars(); });
  connect(useLastButton, &QPushButton::clicked, this, [this] { OnUseLast(); });
  // Exit rejects at once, without the RA, DEC, time and date checks that Load Stars makes.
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
  // Typing recomputes the mid-exposure date at once; a field is tidied only
  // when it is left, so nothing is rewritten under the cursor.
  connect(dateEdit, &QLineEdit::textChanged, this, [this] { OnDateOrTimeChange(dateEdit); });
  connect(timeEdit, &QLineEdit::textChanged, this, [this] { OnDateOrTimeChange(timeEdit); });
  connect(exposureEdit, &QLineEdit::textChanged, this, [this] { OnExposureChange(exposureEdit); });
  // Leaving the field passes no typing edit, so OnExposureChange applies BoundedExposure to the
  // text and shows the result.
  connect(exposureEdit, &QLineEdit::editingFinished, this, [this] { OnExposureChange(); });
  // These fields only copy their text into the members as it changes; none of them recomputes
  // anything.
  for (QLineEdit* edit : {raEdit, decEdit, statusEdit, magMinEdit, magMaxEdit, boxXEdit, fullXEdit,
                          fullYEdit, boxYEdit}) {
    connect(edit, &QLineEdit::textChanged, this, [this] { ReadControls(); });
  }
}

void CatalogExtractionDialog::ReadControls() {
  // WriteControls calls setText, which emits textChanged. Without this guard, ReadControls would
  // copy half-written controls back over members that are not yet shown.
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

void CatalogExtractionDialog::WriteControls(const QLineEdit* typing) {
  // RA and DEC are not written here; those fields are filled only through SetMaskedText.
  writing_ = true;
  // A field keeps its caret, and the one being typed in keeps its text.
  ShowFieldText(dateEdit, dateText, typing);
  ShowFieldText(timeEdit, startTimeText, typing);
  ShowFieldText(exposureEdit, exposureText, typing);
  ShowFieldText(midEdit, midExposureText, typing);
  ShowFieldText(magMinEdit, magnitudeMinText, typing);
  ShowFieldText(magMaxEdit, magnitudeMaxText, typing);
  ShowFieldText(fullXEdit, fullRangeXText, typing);
  ShowFieldText(fullYEdit, fullRangeYText, typing);
  ShowFieldText(boxXEdit, boxRangeXText, typing);
  ShowFieldText(boxYEdit, boxRangeYText, typing);
  ShowFieldText(statusEdit, statusText, typing);
  ShowFieldText(requestEdit, requestLineText, typing);
  Put(previewCheck, previewChecked);
  Put(extractCheck, extractChecked);
  Put(fullRangeCheck, fullRangeChecked);
  Put(boxRangeCheck, boxRangeChecked);
  writing_ = false;
}

void CatalogExtractionDialog::OnInitDialog() {
  // Whatever the command set, the dialog always opens on the full range, with the box fields
  // disabled. A stored passband other than R, V or B checks no button and leaves bandText empty.
  useLast = false;
  fullRangeChecked = 1;
  boxRangeChecked = 0;
  boxXEdit->setEnabled(false);
  boxYEdit->setEnabled(false);
  fullXEdit->setEnabled(true);
  fullYEdit->setEnabled(true);
  const char band = App() ? App()->settings.passBand : 0;
  for (auto [radio, letter] : {std::pair{bandR, 'R'}, {bandV, 'V'}, {bandB, 'B'}}) {
    radio->setChecked(band == letter);
  }
  bandText = (band == 'R' || band == 'V' || band == 'B') ? std::string(1, band) : std::string();
  statusEdit->hide();
  // In mode 1 only the fixed G label is left in the filter group.
  if (gaiaMode == 1) {
    bandR->hide();
    bandV->hide();
    bandB->hide();
  }
  setWindowTitle(captionText.empty() ? " Read Stars catalog" : Q(captionText));
  // The masks are set before the text, so the compact digits fill the input positions: "123456789"
  // shows as "12:34:56.789".
  SetRaMask(raEdit);
  SetDecMask(decEdit);
  SetMaskedText(raEdit, Q(compactRaText));
  SetMaskedText(decEdit, Q(compactDecText));
  // The second write shows the mid-exposure date that RecomputeMidExposure derived from the
  // members.
  WriteControls();
  RecomputeMidExposure();
  WriteControls();
  // The Find to Log button appears only when an observation log for dateText exists in the start
  // folder.
  findToLogButton->setVisible(FindToLog(false));
}

int CatalogExtractionDialog::exec() {
  // Runs after the command has filled the members, so the controls show those values and not the
  // constructor's.
  OnInitDialog();
  return QDialog::exec();
}

void CatalogExtractionDialog::RecomputeMidExposure() {
  // Malformed input raises TextArgumentError, and midExposureText then keeps its previous value.
  try {
    midExposureText =
        image::FormatMpcMidExposureDate(dateText, startTimeText, BoundedExposure(exposureText));
  } catch (const image::TextArgumentError&) {
    // A date or time still being typed: the last value stays.
  }
}

void CatalogExtractionDialog::OnLoadStars() {
  // Works on copies, with each '_' prompt turned into '0': "12:3_:__.___" becomes "12:30:00.000".
  // raText and decText keep their prompts.
  std::string ra = raText, dec = decText;
  std::replace(ra.begin(), ra.end(), '_', '0');
  // A prompt in the sign position means no sign was typed. It is refused rather than zero-filled.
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
  // The header is updated only after every format check has passed. ReadControls then captures the
  // final control state before accept.
  if (document) catalog::UpdateHeaderWcsCards(document->image, ra, dec);
  ReadControls();
  accept();
}

void CatalogExtractionDialog::OnUseLast() {
  // Set before accept so the command can tell this exit from Load Stars. No field is checked here.
  useLast = true;
  ReadControls();
  accept();
}

void CatalogExtractionDialog::OnPreviewCheck() {
  statusEdit->hide();
  // Preview and extract exclude each other. Clicking the box that is already checked leaves its
  // member at 1, and WriteControls checks it again, so neither can be cleared by a click.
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

void CatalogExtractionDialog::OnFullRangeCheck() {
  // Full and box range behave like a radio pair, each enabling its own pair of fields. As with
  // preview, clicking the checked one keeps it checked.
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
  const image::FitsImage* image = document ? &document->image : nullptr;
  // A zero sum on either axis counts as no selection: top 0 and bottom 0 refuse the box whatever
  // left and right are. The member is cleared and written back so the box shows unchecked.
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

void CatalogExtractionDialog::OnBand(const char* letter) {
  // Only the first character is compared, but bandText takes the whole string.
  bandR->setChecked(letter[0] == 'R');
  bandV->setChecked(letter[0] == 'V');
  bandB->setChecked(letter[0] == 'B');
  bandText = letter;
}

void CatalogExtractionDialog::OnDateOrTimeChange(const QLineEdit* typing) {
  // Ignores the textChanged that WriteControls itself causes.
  if (writing_) return;
  ReadControls();
  RecomputeMidExposure();
  // The field being typed in is passed so its text and caret are left alone while the others
  // refresh.
  WriteControls(typing);
}

std::string CatalogExtractionDialog::BoundedExposure(const std::string& text) {
  // atof reads non-numeric text as 0, so "abc" gives "0", "40000" gives "0" and "45.5" is returned
  // unchanged, without being reformatted.
  const double exposure = std::atof(text.c_str());
  return exposure <= 0 || exposure > 30000 ? std::string("0") : text;
}

void CatalogExtractionDialog::OnExposureChange(const QLineEdit* typing) {
  if (writing_) return;
  ReadControls();
  // An exposure of 0 or less, or above 30000 s, counts as 0; the field
  // shows the 0 once it is left.
  if (typing == nullptr) exposureText = BoundedExposure(exposureText);
  // While typing, exposureText keeps the raw text, but RecomputeMidExposure still bounds it, so
  // the date never uses an out-of-range exposure.
  RecomputeMidExposure();
  WriteControls(typing);
}

bool CatalogExtractionDialog::FindToLog(bool search) {
  const std::string folder = App() ? App()->startFolder : std::string();
  // The start folder keeps its trailing backslash; the log sits right in it.
  std::string base = folder;
  // One trailing backslash is dropped before the log path is built, so "D:\obs\" becomes "D:\obs".
  if (!base.empty() && base.back() == '\\') base.pop_back();
  const auto text = platform::ReadWholeFile(catalog::ObservationLogPath(base, dateText));
  // A missing or unreadable log gives false in both modes.
  if (!text) return false;
  if (!search) return true;
  const auto centre = catalog::FindLogCentre(*text, midExposureText, exposureText);
  // The log exists but has no matching centre; the result is still true and RA and DEC stay as
  // they were.
  if (!centre) return true;
  compactRaText = centre->raDigits;
  compactDecText = centre->decDigits;
  SetMaskedText(raEdit, Q(compactRaText));
  SetMaskedText(decEdit, Q(compactDecText));
  // SetMaskedText blocks signals, so the members are updated here from the new field text.
  ReadControls();
  return true;
}

void CatalogExtractionDialog::OnFindToLog() { FindToLog(true); }

void CatalogExtractionDialog::OnFindCoordinate() {
  if (!document) return;
  image::FitsImage& image = document->image;
  Application* app = App();
  FieldCenterDialog find(this);
  // The image's own object name wins when it is longer than one character.
  find.objectName = app ? app->currentObjectName : std::string();
  if (image.objectName.size() > 1) find.objectName = image.objectName;
  find.observatoryCode = image.observatoryCode;
  find.startTime = image.mpcDate;
  find.stopTime = image.mpcDateLater;
  find.exec();
  // Anything but 0 means the lookup failed or was abandoned, and RA and DEC are left untouched.
  if (find.lookupResult != 0) return;
  FieldCenterConfirmDialog confirm(this);
  confirm.currentRa = raText;
  // positionText is split by position: "12:34:56 +12:34:56" gives RA "12:34:56" from characters
  // 0–7 and DEC "+12:34:56" from characters 9–17.
  confirm.newRa = find.positionText.substr(0, 8);
  confirm.currentDec = decText;
  confirm.newDec = find.positionText.size() > 9 ? find.positionText.substr(9, 9) : std::string();
  std::string raDigits = confirm.newRa, decDigits = confirm.newDec;
  raDigits.erase(std::remove(raDigits.begin(), raDigits.end(), ':'), raDigits.end());
  decDigits.erase(std::remove(decDigits.begin(), decDigits.end(), ':'), decDigits.end());
  // The name and observatory code are stored back into the application and the image only after
  // the user confirms.
  if (confirm.exec() != QDialog::Accepted) return;
  if (app) app->currentObjectName = find.objectName;
  image.objectName = find.objectName;
  image.observatoryCode = find.observatoryCode;
  // The padding fills the fractional positions of the masks: "123456" + "000" shows
  // "12:34:56.000", and "+123456" + "00" shows "+12:34:56.00".
  SetMaskedText(raEdit, Q(raDigits + "000"));
  SetMaskedText(decEdit, Q(decDigits + "00"));
  ReadControls();
}

CatalogExtractionDialog::~CatalogExtractionDialog() { DisconnectFields(this); }

}  // namespace velmora::app
