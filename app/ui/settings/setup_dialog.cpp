/*
 * Builds and runs the parameter setup dialog, which edits a SettingsRecord through a SetupValues
 * copy held in values. Two bulk methods keep the controls and values in step. ReadControls copies
 * every field into values, and RefreshControls writes values back with the checks' signals
 * blocked. Handlers generally read, change values, then refresh. Typed text is read on every
 * keystroke, while corrections run when a field is left, when the dialog opens, after a load and
 * on closing. A closing button records a result code, from which OnSetup stores the settings,
 * rewrites the MPC header file and saves as that code asks.
 */
#include "app/ui/settings/setup_dialog.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/core/mpc_header_file.h"
#include "app/core/settings_file.h"
#include "app/ui/chain/centroid_parameter_dialog.h"
#include "app/ui/controls/dialog_fields.h"
#include "app/ui/controls/named_controls.h"
#include "app/ui/window/application.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "app/ui/window/main_window.h"
#include "catalog/service_addresses.h"
#include "image/coord_text.h"
#include "platform/message_service.h"
#include "platform/qt/trailing_line_breaks.h"
#include "stars/star_matcher.h"

namespace velmora::app {
namespace {

namespace pf = velmora::platform;

// Converts a field's text to the std::string type that the SetupValues fields are assigned from.
std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

// Blocks every signal of the button while its state is set, so programmatic updates never run the
// clicked handlers that read the controls back.
void SetChecked(QAbstractButton* button, bool checked) {
  const QSignalBlocker quiet(button);
  button->setChecked(checked);
}

// The order fixes the combo index: G is index 0, the one selected by default for a Gaia catalogue.
constexpr const char* kPassBands[] = {"G", "R", "V", "B"};
// Indexed by program row, 0 centroid to 3 cubic, in the same order as pathEdits and
// OnPickProgram's path table.
constexpr const char* kProgramTitles[] = {
    "Select file to CENTROID process", "Select file to LINEAR astrometry solution",
    "Select file to QUADRATIC astrometry solution", "Select file to CUBIC astrometry solution"};

}  // namespace

SetupDialog::SetupDialog(SettingsRecord& record, std::string startFolder, QWidget* parent)
    : QDialog(parent), record_(record), startFolder_(std::move(startFolder)) {
  setWindowTitle("Parameter Setup");
  // Two columns, so the whole dialog, its buttons included, fits a screen
  // 800 pixels high.
  auto* outer = new QVBoxLayout(this);
  auto* columns = new QHBoxLayout;
  outer->addLayout(columns);
  auto* layout = new QVBoxLayout;
  auto* rightColumn = new QVBoxLayout;
  columns->addLayout(layout);
  columns->addLayout(rightColumn);

  // Programs.
  auto* programs = new QGroupBox("Centroid and Astrometric Routin", this);
  auto* programGrid = new QGridLayout(programs);
  centroidEdit = MakeEdit(programs, "centroidEdit");
  linearEdit = MakeEdit(programs, "linearEdit");
  quadraticEdit = MakeEdit(programs, "quadraticEdit");
  cubicEdit = MakeEdit(programs, "cubicEdit");
  // This row order is shared by the labels, the pick buttons, the plate radios and OnPickProgram.
  QLineEdit* pathEdits[4] = {centroidEdit, linearEdit, quadraticEdit, cubicEdit};
  for (QLineEdit* edit : pathEdits) platform::DropTrailingLineBreaks(edit);
  const char* pathLabels[4] = {"Centroid", "Linear Solution", "Quadratic Sol.", "Cubic Solution"};
  const char* pickNames[4] = {"pickCentroidButton", "pickLinearButton", "pickQuadraticButton",
                              "pickCubicButton"};
  const char* plateNames[3] = {"linearDefaultRadio", "quadraticDefaultRadio", "cubicDefaultRadio"};
  programGrid->addWidget(new QLabel(" Default ", programs), 0, 3);
  // Grid row 0 holds the Default heading, so program row n sits on grid row n + 1.
  for (int row = 0; row < 4; ++row) {
    programGrid->addWidget(new QLabel(pathLabels[row], programs), row + 1, 0);
    programGrid->addWidget(pathEdits[row], row + 1, 1);
    pickButtons[row] = MakeButton(programs, pickNames[row], "..");
    programGrid->addWidget(pickButtons[row], row + 1, 2);
    connect(pickButtons[row], &QPushButton::clicked, this, [this, row] { OnPickProgram(row); });
    // Only the three solution rows get a radio; plateRadios[i] stands for plate order '1' + i, so
    // the quadratic row's radio is index 1 and order '2'.
    if (row > 0) {
      plateRadios[row - 1] = Named(new QRadioButton(programs), plateNames[row - 1]);
      // Exclusion is done by OnPlateRadio, which checks the clicked radio and clears the other
      // two.
      plateRadios[row - 1]->setAutoExclusive(false);
      programGrid->addWidget(plateRadios[row - 1], row + 1, 3);
      connect(plateRadios[row - 1], &QRadioButton::clicked, this,
              [this, row] { OnPlateRadio(row - 1); });
    }
  }
  centroidParameterButton =
      MakeButton(programs, "centroidParameterButton", "Edit Centroid  Parameter");
  programGrid->addWidget(centroidParameterButton, 5, 1);
  layout->addWidget(programs);

  // Catalogue.
  auto* catalog = new QGroupBox("Stars  Catalog", this);
  auto* catalogGrid = new QGridLayout(catalog);
  esaRadio = Named(new QRadioButton("Server GAIA to  ESA", catalog), "esaRadio");
  vizierRadio = Named(new QRadioButton("Server GAIA  to VizieR", catalog), "vizierRadio");
  listRadio =
      Named(new QRadioButton("Generic                          Stars list  created manually  ---->",
                             catalog),
            "listRadio");
  // These radios are made exclusive by hand in OnCatalogRadio and OnListRadio, which also allows
  // none of them to be checked when the stored catalogue matches none.
  for (QRadioButton* radio : {esaRadio, vizierRadio, listRadio}) radio->setAutoExclusive(false);
  // The list radio and the access field are hidden, but the handlers and the bulk read and refresh
  // still use them.
  listRadio->hide();
  serviceEdit = MakeEdit(catalog, "serviceEdit");
  serviceEdit->setReadOnly(true);
  accessEdit = MakeEdit(catalog, "accessEdit");
  accessEdit->hide();
  magnitudeFromEdit = MakeEdit(catalog, "magnitudeFromEdit");
  magnitudeToEdit = MakeEdit(catalog, "magnitudeToEdit");
  passBandBox = Named(new QComboBox(catalog), "passBandBox");
  catalogGrid->addWidget(esaRadio, 0, 0);
  catalogGrid->addWidget(new QLabel("Default", catalog), 0, 1);
  catalogGrid->addWidget(
      new QLabel(QString(catalog::kEsaGaiaArchiveAddress) + "/tap-server/tap  ----->", catalog), 0,
      2);
  catalogGrid->addWidget(vizierRadio, 1, 0);
  catalogGrid->addWidget(new QLabel("Default", catalog), 1, 1);
  catalogGrid->addWidget(serviceEdit, 1, 2);
  catalogGrid->addWidget(new QLabel("Magnitude Extract Range", catalog), 2, 0);
  auto* magnitudes = new QHBoxLayout;
  magnitudes->addWidget(magnitudeFromEdit);
  magnitudes->addWidget(new QLabel("To", catalog));
  magnitudes->addWidget(magnitudeToEdit);
  catalogGrid->addLayout(magnitudes, 2, 1, 1, 2);
  catalogGrid->addWidget(new QLabel("Magnitude Pass Band", catalog), 3, 0);
  catalogGrid->addWidget(passBandBox, 3, 1);
  layout->addWidget(catalog);

  // Matching and image options.
  auto* matching = new QGroupBox("Matching", this);
  auto* matchGrid = new QGridLayout(matching);
  maxShiftEdit = MakeEdit(matching, "maxShiftEdit");
  maxTiltEdit = MakeEdit(matching, "maxTiltEdit");
  scaleErrorEdit = MakeEdit(matching, "scaleErrorEdit");
  speedCheck = Named(new QCheckBox("Speed Optimization", matching), "speedCheck");
  // Made visible only when CorrectMaxShift reports that it clamped the typed shift.
  shiftLimitNote = new QLabel(
      QString("the matcher searches shifts up to %1 pixels").arg(stars::kMaxShiftLimit), matching);
  shiftLimitNote->setObjectName("shiftLimitNote");
  shiftLimitNote->hide();
  matchGrid->addWidget(new QLabel("Max Shift ( pixel )", matching), 0, 0);
  matchGrid->addWidget(new QLabel("\xC2\xB1", matching), 0, 1);
  matchGrid->addWidget(maxShiftEdit, 0, 2);
  matchGrid->addWidget(shiftLimitNote, 0, 3);
  matchGrid->addWidget(new QLabel("Max Tilt ( \xC2\xB0 )", matching), 1, 0);
  matchGrid->addWidget(new QLabel("\xC2\xB1", matching), 1, 1);
  matchGrid->addWidget(maxTiltEdit, 1, 2);
  matchGrid->addWidget(new QLabel("Dimention Error ", matching), 2, 0);
  matchGrid->addWidget(scaleErrorEdit, 2, 2);
  matchGrid->addWidget(speedCheck, 3, 0);
  layout->addWidget(matching);

  auto* options = new QGridLayout;
  stepByStepCheck = Named(new QCheckBox("Astrometry Step by Step", this), "stepByStepCheck");
  highPrecisionCheck =
      Named(new QCheckBox("High Precision Output Format", this), "highPrecisionCheck");
  useWcsCheck = Named(new QCheckBox("Use WCS  to  RA/DEC", this), "useWcsCheck");
  // Hidden, yet still read and refreshed, so the flip that OnOrientationChanged sets survives
  // later read-backs through this check.
  flipCheck = Named(new QCheckBox(this), "flipCheck");
  flipCheck->hide();
  orientationBox = Named(new QComboBox(this), "orientationBox");
  forcedPixelSizeEdit = MakeEdit(this, "forcedPixelSizeEdit");
  forcePixelSizeCheck = Named(new QCheckBox(this), "forcePixelSizeCheck");
  forcedRotationEdit = MakeEdit(this, "forcedRotationEdit");
  forceRotationCheck = Named(new QCheckBox(this), "forceRotationCheck");
  options->addWidget(stepByStepCheck, 0, 0);
  options->addWidget(highPrecisionCheck, 1, 0);
  options->addWidget(useWcsCheck, 2, 0);
  options->addWidget(new QLabel("Default Orientation", this), 0, 1);
  options->addWidget(orientationBox, 0, 2, 1, 2);
  options->addWidget(new QLabel("Force Pixel Size (arcsec)", this), 1, 1);
  options->addWidget(forcedPixelSizeEdit, 1, 2);
  options->addWidget(forcePixelSizeCheck, 1, 3);
  options->addWidget(new QLabel("Force CCD Rotation \xC2\xB0", this), 2, 1);
  options->addWidget(forcedRotationEdit, 2, 2);
  options->addWidget(forceRotationCheck, 2, 3);
  rightColumn->addLayout(options);

  // MPC header.
  auto* header = new QGroupBox("MPC - File Header", this);
  auto* headerGrid = new QGridLayout(header);
  codeEdit = MakeEdit(header, "codeEdit");
  contactEdit = MakeEdit(header, "contactEdit");
  emailEdit = MakeEdit(header, "emailEdit");
  observerEdit = MakeEdit(header, "observerEdit");
  measurerEdit = MakeEdit(header, "measurerEdit");
  telescopeEdit = MakeEdit(header, "telescopeEdit");
  const std::pair<const char*, QLineEdit*> headerRows[] = {
      {"MPC - Code", codeEdit},   {"Contact", contactEdit},   {"E-Mail", emailEdit},
      {"Observer", observerEdit}, {"Measurer", measurerEdit}, {"Telescope", telescopeEdit}};
  int headerRow = 0;
  for (const auto& [label, edit] : headerRows) {
    headerGrid->addWidget(new QLabel(label, header), headerRow, 0);
    headerGrid->addWidget(edit, headerRow++, 1);
  }
  rightColumn->addWidget(header);
  rightColumn->addStretch(1);
  layout->addStretch(1);

  auto* buttons = new QHBoxLayout;
  ccdSizeButton = MakeButton(this, "ccdSizeButton", "Image CCD Pixel Size");
  // Hidden; when shown, it is enabled only if a document was active when the dialog opened.
  ccdSizeButton->hide();
  loadButton = MakeButton(this, "loadButton", "Load  Setup");
  saveDefaultButton = MakeButton(this, "saveDefaultButton", "Save to Default");
  saveAsButton = MakeButton(this, "saveAsButton", "Save As");
  exitButton = MakeButton(this, "exitButton", "Exit");
  // Enter in a field presses Exit, which still reads and corrects every field before closing.
  exitButton->setDefault(true);
  for (QPushButton* button : {loadButton, saveDefaultButton, saveAsButton, exitButton}) {
    buttons->addWidget(button);
  }
  outer->addLayout(buttons);

  // Handlers.
  connect(exitButton, &QPushButton::clicked, this, [this] { CloseWith(kSetupExit); });
  connect(saveAsButton, &QPushButton::clicked, this, [this] { CloseWith(kSetupSaveAs); });
  connect(saveDefaultButton, &QPushButton::clicked, this,
          [this] { CloseWith(kSetupSaveToDefault); });
  // Loading keeps the dialog open and refills its fields from the chosen file.
  connect(loadButton, &QPushButton::clicked, this, &SetupDialog::LoadSetupRecord);
  // This edits the application's centroid setup directly, independent of values and of the button
  // used to close.
  connect(centroidParameterButton, &QPushButton::clicked, this, [] {
    if (Application* app = Application::instance()) {
      CentroidParameterDialog centroid(app->centroidSetup);
      centroid.exec();
    }
  });
  connect(ccdSizeButton, &QPushButton::clicked, this, [this] {
    // document is taken in OnInitDialog, so this acts on the document that was active when the
    // dialog opened.
    if (document) document->OnCcdPixelSize();
  });
  connect(esaRadio, &QRadioButton::clicked, this,
          [this] { OnCatalogRadio(static_cast<int>(ReferenceCatalogId::GaiaEsa)); });
  connect(vizierRadio, &QRadioButton::clicked, this,
          [this] { OnCatalogRadio(static_cast<int>(ReferenceCatalogId::GaiaVizier)); });
  connect(listRadio, &QRadioButton::clicked, this, &SetupDialog::OnListRadio);
  // activated fires only on a user choice, so index changes made in code do not enter these
  // handlers.
  connect(passBandBox, &QComboBox::activated, this, &SetupDialog::OnPassBandChanged);
  connect(orientationBox, &QComboBox::activated, this, &SetupDialog::OnOrientationChanged);
  // Checking a force box reads all fields and then enables or disables its edit to match.
  for (QCheckBox* check : {forcePixelSizeCheck, forceRotationCheck}) {
    connect(check, &QCheckBox::clicked, this, [this] {
      ReadControls();
      EnableForcedEdits();
    });
  }
  for (QCheckBox* check :
       {speedCheck, stepByStepCheck, flipCheck, useWcsCheck, highPrecisionCheck}) {
    // These boxes have no correction, so reading them is enough.
    connect(check, &QCheckBox::clicked, this, [this] { ReadControls(); });
  }
  // Every typed text is read at once, so a later refresh never puts back an
  // older text; the field's correction runs when the field is left, never
  // under the cursor while the user types.
  const auto onEdit = [this](QLineEdit* edit, std::function<void()> correct) {
    // textEdited comes only from typing, not from setText, so writing a field during a refresh
    // does not trigger this read.
    connect(edit, &QLineEdit::textEdited, this, [this] { ReadControls(); });
    if (!correct) return;
    // Read, correct, then refresh, so the corrected text replaces what was typed once the field
    // loses focus.
    connect(edit, &QLineEdit::editingFinished, this, [this, correct] {
      ReadControls();
      correct();
      RefreshControls();
    });
  };
  for (QLineEdit* edit : pathEdits) onEdit(edit, nullptr);
  onEdit(serviceEdit, nullptr);
  onEdit(magnitudeFromEdit, [this] { CorrectMagnitudeFrom(values); });
  onEdit(magnitudeToEdit, [this] { CorrectMagnitudeTo(values); });
  onEdit(maxShiftEdit, [this] { ShowShiftLimit(CorrectMaxShift(values.maxShift)); });
  onEdit(maxTiltEdit, [this] { CorrectMaxTilt(values.maxTilt); });
  onEdit(scaleErrorEdit, [this] { CorrectScaleError(values.scaleError); });
  onEdit(codeEdit, [this] { CorrectObservatoryCode(values.observatoryCode); });
  // The access field is hidden, so this correction runs only if it is edited in code or after a
  // load.
  onEdit(accessEdit, [this] { CorrectAccessMode(values); });
  for (auto [edit, member] :
       std::initializer_list<std::pair<QLineEdit*, std::string SetupValues::*>>{
           {contactEdit, &SetupValues::contact},
           {emailEdit, &SetupValues::email},
           {observerEdit, &SetupValues::observer},
           {measurerEdit, &SetupValues::measurer},
           {telescopeEdit, &SetupValues::telescope}}) {
    // A header line holds 79 characters: one more is refused as it is typed.
    connect(edit, &QLineEdit::textEdited, this, [this, m = member] {
      // A keystroke that takes the text past kHeaderTextLimit is undone by restoring this copy;
      // the other fields were just read, so the refresh changes only this one.
      const std::string previous = values.*m;
      ReadControls();
      if ((values.*m).size() > kHeaderTextLimit) {
        values.*m = previous;
        RefreshControls();
      }
    });
    connect(edit, &QLineEdit::editingFinished, this, [this, m = member] {
      ReadControls();
      // The second argument is the text itself, where CorrectTypedValues passes "---".
      CorrectHeaderText(values.*m, values.*m);
      RefreshControls();
    });
  }
  // Unlike the fields above, the two forced fields are read only when they are left, not on each
  // keystroke.
  connect(forcedPixelSizeEdit, &QLineEdit::editingFinished, this, [this] {
    ReadControls();
    CorrectForcedPixelSize(values.forcedPixelSize);
    RefreshControls();
  });
  connect(forcedRotationEdit, &QLineEdit::editingFinished, this, [this] {
    ReadControls();
    CorrectForcedRotation(values.forcedRotation);
    RefreshControls();
  });
}

int SetupDialog::exec() {
  // Each showing starts with OnInitDialog, so the controls reflect values and record_ as they are
  // at that moment.
  OnInitDialog();
  return QDialog::exec();
}

void SetupDialog::OnInitDialog() {
  if (Application* app = Application::instance()) document = app->ActiveDocument();
  ccdSizeButton->setEnabled(document != nullptr);
  // OnSetup has already filled values from the settings; InitialiseSetupChoices runs on those
  // values together with record_.
  InitialiseSetupChoices(record_, values);
  // At most one catalogue radio ends up checked, and none when the stored catalogue is none of the
  // three.
  SetChecked(esaRadio, values.referenceCatalog == static_cast<int>(ReferenceCatalogId::GaiaEsa));
  SetChecked(vizierRadio,
             values.referenceCatalog == static_cast<int>(ReferenceCatalogId::GaiaVizier));
  SetChecked(listRadio,
             values.referenceCatalog == static_cast<int>(ReferenceCatalogId::StarListFile));
  // plateOrder is a character, so '2' checks plateRadios[1], the quadratic row.
  for (int i = 0; i < 3; ++i) SetChecked(plateRadios[i], values.plateOrder == '1' + i);

  const std::string missing = MissingProgramsMessage(values);
  if (!missing.empty()) pf::ShowMessage(missing);

  {
    const QSignalBlocker quiet(orientationBox);
    orientationBox->clear();
    for (const char* item : kOrientationItems) orientationBox->addItem(QString::fromUtf8(item));
    orientationBox->setCurrentIndex(values.orientation);
  }
  {
    const QSignalBlocker quiet(passBandBox);
    passBandBox->clear();
    for (const char* band : kPassBands) passBandBox->addItem(band);
    // No selection first; a Gaia catalogue then shows G, and a stored R, V or B overrides it. A
    // non-Gaia catalogue with G stored therefore shows nothing selected.
    passBandBox->setCurrentIndex(-1);
    if (IsGaiaCatalog(values.referenceCatalog)) passBandBox->setCurrentIndex(0);
    if (values.passBand == "R" || values.passBand == "V" || values.passBand == "B") {
      SelectPassBand(values.passBand);
    }
  }
  EnableForcedEdits();
  // The access mode is set to 2 on every opening, whatever was stored, before the fields are
  // filled.
  values.accessMode = 2;
  RefreshControls();
  // Fields are filled before correcting, because the corrections work on values and end with their
  // own refresh.
  CorrectTypedValues();
}

void SetupDialog::CorrectTypedValues() {
  // The corrections a text goes through when it is put into its field.
  CorrectMagnitudeFrom(values);
  CorrectMagnitudeTo(values);
  ShowShiftLimit(CorrectMaxShift(values.maxShift));
  CorrectMaxTilt(values.maxTilt);
  CorrectScaleError(values.scaleError);
  CorrectObservatoryCode(values.observatoryCode);
  for (std::string* text :
       {&values.contact, &values.email, &values.observer, &values.measurer, &values.telescope}) {
    CorrectHeaderText(*text, "---");
  }
  CorrectAccessMode(values);
  RefreshControls();
}

// The note shows only while the last shift correction reported a clamp.
void SetupDialog::ShowShiftLimit(bool clamped) { shiftLimitNote->setVisible(clamped); }

void SetupDialog::ReadControls() {
  values.centroidPath = Text(centroidEdit);
  values.linearPath = Text(linearEdit);
  values.quadraticPath = Text(quadraticEdit);
  values.cubicPath = Text(cubicEdit);
  values.catalogServiceBase = Text(serviceEdit);
  // The access field is the only one converted to a number, through image::LeadingInteger.
  values.accessMode = static_cast<int>(image::LeadingInteger(Text(accessEdit)));
  values.magnitudeFrom = Text(magnitudeFromEdit);
  values.magnitudeTo = Text(magnitudeToEdit);
  values.maxShift = Text(maxShiftEdit);
  values.maxTilt = Text(maxTiltEdit);
  values.scaleError = Text(scaleErrorEdit);
  values.speedOptimization = speedCheck->isChecked() ? 1 : 0;
  values.stepByStep = stepByStepCheck->isChecked() ? 1 : 0;
  values.highPrecision = highPrecisionCheck->isChecked() ? 1 : 0;
  values.useWcs = useWcsCheck->isChecked() ? 1 : 0;
  values.flip = flipCheck->isChecked() ? 1 : 0;
  values.forcedPixelSize = Text(forcedPixelSizeEdit);
  values.forcePixelSize = forcePixelSizeCheck->isChecked() ? 1 : 0;
  values.forcedRotation = Text(forcedRotationEdit);
  values.forceRotation = forceRotationCheck->isChecked() ? 1 : 0;
  values.observatoryCode = Text(codeEdit);
  values.contact = Text(contactEdit);
  values.email = Text(emailEdit);
  values.observer = Text(observerEdit);
  values.measurer = Text(measurerEdit);
  values.telescope = Text(telescopeEdit);
}

// Writes every field back. mirror, orientation, plateOrder, referenceCatalog and passBand are not
// among them and are shown by their own handlers.
void SetupDialog::RefreshControls() {
  SetFieldText(centroidEdit, values.centroidPath);
  SetFieldText(linearEdit, values.linearPath);
  SetFieldText(quadraticEdit, values.quadraticPath);
  SetFieldText(cubicEdit, values.cubicPath);
  SetFieldText(serviceEdit, values.catalogServiceBase);
  SetFieldText(accessEdit, std::to_string(values.accessMode));
  SetFieldText(magnitudeFromEdit, values.magnitudeFrom);
  SetFieldText(magnitudeToEdit, values.magnitudeTo);
  SetFieldText(maxShiftEdit, values.maxShift);
  SetFieldText(maxTiltEdit, values.maxTilt);
  SetFieldText(scaleErrorEdit, values.scaleError);
  SetChecked(speedCheck, values.speedOptimization != 0);
  SetChecked(stepByStepCheck, values.stepByStep != 0);
  SetChecked(highPrecisionCheck, values.highPrecision != 0);
  SetChecked(useWcsCheck, values.useWcs != 0);
  SetChecked(flipCheck, values.flip != 0);
  SetFieldText(forcedPixelSizeEdit, values.forcedPixelSize);
  SetChecked(forcePixelSizeCheck, values.forcePixelSize != 0);
  SetFieldText(forcedRotationEdit, values.forcedRotation);
  SetChecked(forceRotationCheck, values.forceRotation != 0);
  SetFieldText(codeEdit, values.observatoryCode);
  SetFieldText(contactEdit, values.contact);
  SetFieldText(emailEdit, values.email);
  SetFieldText(observerEdit, values.observer);
  SetFieldText(measurerEdit, values.measurer);
  SetFieldText(telescopeEdit, values.telescope);
}

void SetupDialog::EnableForcedEdits() {
  // Compares with 1, the value ReadControls stores for a checked box.
  forcedPixelSizeEdit->setEnabled(values.forcePixelSize == 1);
  forcedRotationEdit->setEnabled(values.forceRotation == 1);
}

void SetupDialog::SelectPassBand(const std::string& letter) {
  const QSignalBlocker quiet(passBandBox);
  // findText gives -1 for a letter not in the box, which leaves the box with no selection.
  passBandBox->setCurrentIndex(passBandBox->findText(QString::fromStdString(letter)));
}

void SetupDialog::CloseWith(int resultCode) {
  // Reading and correcting happen before the code is set, so OnSetup receives corrected values;
  // accept ends the modal loop.
  ReadControls();
  CorrectTypedValues();
  values.resultCode = resultCode;
  accept();
}

// Choosing either Gaia catalogue resets the pass band to G and the access mode to 2, whatever was
// chosen before.
void SetupDialog::OnCatalogRadio(int catalog) {
  SetChecked(esaRadio, catalog == static_cast<int>(ReferenceCatalogId::GaiaEsa));
  SetChecked(vizierRadio, catalog == static_cast<int>(ReferenceCatalogId::GaiaVizier));
  SetChecked(listRadio, false);
  values.referenceCatalog = catalog;
  values.passBand = "G";
  SelectPassBand("G");
  values.accessMode = 2;
  RefreshControls();
}

void SetupDialog::OnListRadio() {
  // Switching to the list turns a G band into R; any other band is kept.
  if (values.passBand == "G") {
    values.passBand = "R";
    SelectPassBand("R");
    RefreshControls();
  }
  SetChecked(listRadio, true);
  SetChecked(esaRadio, false);
  SetChecked(vizierRadio, false);
  values.referenceCatalog = static_cast<int>(ReferenceCatalogId::StarListFile);
  RefreshControls();
}

void SetupDialog::OnPlateRadio(int index) {
  // Clicking a checked radio would clear it because auto-exclusion is off; SetChecked checks it
  // again, so one always stays checked.
  for (int i = 0; i < 3; ++i) SetChecked(plateRadios[i], i == index);
  RefreshControls();
  // Indexes 0..2 give plate orders '1'..'3'.
  values.plateOrder = static_cast<char>('1' + index);
}

void SetupDialog::OnPassBandChanged(int index) {
  ReadControls();
  // The catalogue decides which band is kept: ChoosePassBand returns the letter, plus a message to
  // show when it is not empty. The box then shows that letter, which may differ from the clicked
  // item.
  const PassBandChoice choice =
      ChoosePassBand(values.referenceCatalog, passBandBox->itemText(index).toStdString());
  if (!choice.message.empty()) pf::ShowMessage(choice.message);
  SelectPassBand(choice.letter);
  RefreshControls();
  values.passBand = choice.letter;
}

void SetupDialog::OnOrientationChanged(int index) {
  RefreshControls();
  values.orientation = index;
  // Index 1 clears both flip and mirror; any other index takes them from OrientationFlags, and the
  // refresh writes the flip into its hidden check.
  if (index == 1) {
    values.flip = 0, values.mirror = 0;
  } else {
    OrientationFlags(index, values.flip, values.mirror);
  }
  RefreshControls();
}

void SetupDialog::OnPickProgram(int row) {
  const std::string chosen = ChooseExecutable(kProgramTitles[row]);
  // A result of two characters or fewer, an empty one included, leaves the stored path unchanged.
  if (chosen.size() > 2) {
    std::string* paths[4] = {&values.centroidPath, &values.linearPath, &values.quadraticPath,
                             &values.cubicPath};
    *paths[row] = chosen;
  }
  RefreshControls();
}

std::string SetupDialog::ChooseExecutable(const std::string& title) {
  pf::OpenFileRequest request;
  request.caption = title;
  request.filters = {{"Executable files (*.exe)", "*.exe"}};
  // Several files may be picked; at most 500 are kept before CheckExecutableChoice decides which
  // path to return.
  request.multiple = true;
  std::vector<std::string> chosen = pf::Messages().PickOpenFiles(request);
  if (chosen.size() > 500) chosen.resize(500);
  return CheckExecutableChoice(chosen);
}

void SetupDialog::LoadSetupRecord() {
  pf::OpenFileRequest request;
  request.caption = "Load  Setup";
  request.initialFolder = startFolder_;
  request.filters = {{"file Setup (*.ini )", "*.ini"}};
  request.multiple = true;
  const std::vector<std::string> chosen = pf::Messages().PickOpenFiles(request);
  // A cancelled picker gives an empty list or an empty first name, and nothing changes.
  if (chosen.empty() || chosen.front().empty()) return;
  // More than one file is refused with a message, and values stays as it was.
  if (chosen.size() > 1) {
    pf::ShowMessage(kSelectOnlyOneFileText);
    return;
  }
  // The file is read into record_, the record the dialog was opened on; on Unreadable, values and
  // the controls are left as they were.
  if (LoadSettingsCopy(chosen.front(), record_) == SettingsCopyOutcome::Unreadable) return;
  TakeLoadedRecord(record_, values);
  // A loaded orientation outside 0..4 falls back to 0 before it selects the box item.
  if (values.orientation < 0 || values.orientation > 4) values.orientation = 0;
  {
    const QSignalBlocker quiet(orientationBox);
    orientationBox->setCurrentIndex(values.orientation);
  }
  EnableForcedEdits();
  RefreshControls();
  CorrectTypedValues();
}

void OnSetup() {
  Application* app = Application::instance();
  if (!app) return;
  SetupDialog dialog(app->settings, app->startFolder, app->mainWindow());
  // values starts from the settings; OnInitDialog then adjusts it when exec runs.
  dialog.values = SetupValuesFromRecord(app->settings);
  dialog.exec();
  // Only kSetupCancelled skips storing; the three buttons set their own codes through CloseWith.
  if (dialog.values.resultCode == kSetupCancelled) return;

  // StoreSetupValues returns the texts it had to cut, and a warning lists them.
  const std::vector<CutText> cut = StoreSetupValues(dialog.values, app->settings);
  if (!cut.empty()) pf::ShowMessage(CutTextsMessage(cut), pf::Buttons::Ok, pf::Icon::Warning);
  // The header file is rewritten after every close that is not cancelled, Exit included.
  if (!RewriteMpcHeaderFile(app->files.headerPath, app->settings)) {
    pf::ShowMessage("error create " + app->files.headerPath + " ! ", pf::Buttons::Ok,
                    pf::Icon::Error);
  }
  // Without a readable start folder the settings live on the root of C:.
  const std::string folder = app->startFolder.empty() ? std::string("c:") : app->startFolder;
  // Exit writes no settings file here; only Save As and Save to Default save one.
  if (dialog.values.resultCode == kSetupSaveAs) SaveSettingsAs(app->settings, folder);
  if (dialog.values.resultCode == kSetupSaveToDefault) {
    SaveSettingsToDefault(app->settings, folder);
  }
}

void AddSetupMenuItems(QMenu* file, QMenu* view, QAction* setup) {
  auto* settings = new QAction("Settings", file);
  settings->setData(static_cast<int>(kCmdSetup));
  QObject::connect(settings, &QAction::triggered, file, [] { OnSetup(); });
  QAction* exit = nullptr;
  // If several actions carry kCmdExit, the last one found wins.
  for (QAction* action : file->actions()) {
    if (action->data().toInt() == kCmdExit) exit = action;
  }
  // Settings goes just above Exit, with a separator between them. Without an Exit item,
  // insertAction appends it at the end and no separator is added.
  file->insertAction(exit, settings);
  if (exit) file->insertSeparator(exit);
  view->addSeparator();
  // The setup action is added to View after a new separator.
  view->addAction(setup);
}

}  // namespace velmora::app
