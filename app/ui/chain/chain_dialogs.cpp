/*
 * Builds four Qt dialogs of the measuring chain, plus the entry point that opens the deletion
 * dialog. Each constructor lays its widgets out on a grid and connects button clicks to On*
 * handlers. Each exec() override runs OnInitDialog before QDialog::exec, so the fields are filled
 * before the modal loop starts. The dialogs keep their state in public int and string fields: Show
 * and WriteControls copy those fields into the widgets, and Read, ReadControls and OnCheckClicked
 * copy widget contents back. CentroidParameterDialog edits the centroid setup texts,
 * RunOptionsDialog gathers choices into RunOptions, DeleteFilesDialog turns ticks into
 * pipeline::DeleteGroups, and MpcFilesDialog opens report files in the text editor.
 */
#include "app/ui/chain/chain_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/core/mpc_header_file.h"
#include "app/core/settings_file.h"
#include "app/ui/window/application.h"
#include "app/ui/window/image_document.h"
#include "platform/message_service.h"
#include "platform/qt/text_editor.h"
#include "platform/win_path.h"

namespace velmora::app {
namespace {

// Converts through QString::fromStdString, which reads the bytes as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// The object name "button" + id is what MpcFilesDialog::button searches for, e.g. id 1193 gives
// "button1193". With autoDefault off, Enter only triggers a button that was explicitly made the
// default.
QPushButton* Button(QWidget* parent, int id, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString("button%1").arg(id));
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// --- CentroidParameterDialog ----------------------------------------------------------------

CentroidParameterDialog::CentroidParameterDialog(CentroidSetup& setup, QWidget* parent)
    : QDialog(parent), setup_(setup) {
  setObjectName("dialog218");
  setWindowTitle("Centroid Parameter (internal use only) ");
  // Indexed in step with setup_.texts and edits_: label i describes texts[i], so a new setup text
  // needs its label at the same index.
  static const char* const kLabels[CentroidSetup::kCount] = {
      "Verbose mode",
      "Sky annulus inner radius",
      "Sky annulus outer radius",
      "Default gain",
      "Wraparound threshold",
      "SNR threshold",
      "Automatic rejection threshold on trail  L, W, A",
      "Minimum aperture size (tenths of a pixel)",
      "Maximum aperture size (tenths of a pixel)",
      "Aperture step size (tenths of a pixel)"};
  auto* grid = new QGridLayout(this);
  for (size_t i = 0; i < CentroidSetup::kCount; ++i) {
    const int row = static_cast<int>(i);
    grid->addWidget(new QLabel(kLabels[i], this), row, 0);
    auto* edit = new QLineEdit(this);
    // Edits are named from 1226 upward by row, e.g. row 3 gives "edit1229".
    edit->setObjectName(QString("edit%1").arg(1226 + row));
    edit->setAlignment(Qt::AlignRight);
    grid->addWidget(edit, row, 1);
    edits_[i] = edit;
  }
  // The verbose flag can only be changed through the "<..>" button beside it, which flips it in
  // OnToggleVerbose.
  edits_[0]->setReadOnly(true);
  auto* toggle = Button(this, 1031, "<..>");
  grid->addWidget(toggle, 0, 2);
  ok_ = Button(this, 1, "OK");
  ok_->setDefault(true);
  auto* abort = Button(this, 2, "Abort");
  auto* reset = Button(this, 1030, "Reset  Standard Parameters");
  auto* save = Button(this, 1085, "Save current parameters as Default");
  // Reset and Save take the two rows just below the last parameter, i.e. rows kCount and kCount +
  // 1, next to OK and Abort.
  const int last = static_cast<int>(CentroidSetup::kCount);
  grid->addWidget(reset, last, 0);
  grid->addWidget(save, last + 1, 0);
  grid->addWidget(ok_, last, 1);
  grid->addWidget(abort, last + 1, 1);
  connect(ok_, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(abort, &QPushButton::clicked, this, &QDialog::reject);
  connect(reset, &QPushButton::clicked, this, [this] { OnResetStandard(); });
  connect(toggle, &QPushButton::clicked, this, [this] { OnToggleVerbose(); });
  connect(save, &QPushButton::clicked, this, [this] { OnSaveAsDefault(); });
}

int CentroidParameterDialog::exec() {
  OnInitDialog();
  return QDialog::exec();
}

// Reloads setup_ and refreshes the working copy texts on every opening, so edits left behind by an
// earlier Abort do not reappear. processMode must be set before exec, because only this step reads
// it.
void CentroidParameterDialog::OnInitDialog() {
  LoadCentroidSetup(setup_);
  texts = setup_.texts;
  Show();
  // Only the button text changes; OnOK saves and accepts in either mode.
  if (processMode == 1) ok_->setText("Save and Process");
}

void CentroidParameterDialog::Show() {
  for (size_t i = 0; i < CentroidSetup::kCount; ++i) edits_[i]->setText(Q(texts[i]));
}

void CentroidParameterDialog::Read() {
  for (size_t i = 0; i < CentroidSetup::kCount; ++i) texts[i] = edits_[i]->text().toStdString();
}

// The standard values are saved at once, before OK or Abort is pressed.
void CentroidParameterDialog::OnResetStandard() {
  SetDefaultCentroidSetup(setup_);
  SaveCentroidSetup(setup_);
  texts = setup_.texts;
  Show();
}

// Read comes first so that other unsaved edits survive the redraw by Show. Anything other than
// ".FALSE." becomes ".FALSE.": ".TRUE." gives ".FALSE.", and an empty text also gives ".FALSE.".
void CentroidParameterDialog::OnToggleVerbose() {
  Read();
  texts[0] = texts[0] == ".FALSE." ? ".TRUE." : ".FALSE.";
  Show();
}

// setup_ takes the edited texts only here, so setup_ differs from the edits until a save.
bool CentroidParameterDialog::OnSaveAsDefault() {
  Read();
  setup_.texts = texts;
  if (SaveCentroidSetup(setup_)) return true;
  platform::ShowMessage("error updated ??");
  return false;
}

// The dialog closes with accept even when the save failed; the failure only shows its message.
void CentroidParameterDialog::OnOK() {
  OnSaveAsDefault();
  accept();
}

// --- DeleteFilesDialog ------------------------------------------------------------------------

namespace {

// The check boxes in screen order: control id and text.
struct DeleteCheck {
  // Used in the object name "check" + id and by check(id). The array order must match the values
  // and members arrays in Show and OnCheckClicked.
  int id;
  const char* text;
};
constexpr DeleteCheck kDeleteChecks[7] = {
    {1002, "- Catalog Files (*.gaia,*.coo,*.cat )"},
    {1008, "- Astrometric Temp Files (*.cnt, *.ast,*.ast1,*.log,*.stats,*.bp,*.test,*.dat,*.ref)"},
    {1053, " - Matching Files (*.shf)"},
    {1213, "- Obect Position Files ( *.xy )"},
    {1217, "- Local misure files (*.mpc)"},
    {1241, "All Misures file "},
    {1243, "MPC file Header "}};

}  // namespace

DeleteFilesDialog::DeleteFilesDialog(Application& app, QWidget* parent)
    : QDialog(parent), app_(app) {
  setObjectName("dialog217");
  setWindowTitle("Delete Temporary Files");
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Local Files in to path", this), 0, 0);
  folderEdit_ = new QLineEdit(this);
  folderEdit_->setObjectName("edit1245");
  folderEdit_->setReadOnly(true);
  grid->addWidget(folderEdit_, 0, 1);
  // Every click re-reads all seven boxes, not just the one that was clicked.
  for (int i = 0; i < 7; ++i) {
    checks_[i] = new QCheckBox(kDeleteChecks[i].text, this);
    checks_[i]->setObjectName(QString("check%1").arg(kDeleteChecks[i].id));
    connect(checks_[i], &QCheckBox::clicked, this, [this] { OnCheckClicked(); });
  }
  // The first five groups span both columns. The last two boxes sit beside read-only edits that
  // show the report and header paths.
  for (int i = 0; i < 5; ++i) grid->addWidget(checks_[i], 1 + i, 0, 1, 2);
  grid->addWidget(new QLabel("Glogal Files", this), 6, 0, 1, 2);
  reportEdit_ = new QLineEdit(this);
  reportEdit_->setObjectName("edit1242");
  reportEdit_->setReadOnly(true);
  headerEdit_ = new QLineEdit(this);
  headerEdit_->setObjectName("edit1244");
  headerEdit_->setReadOnly(true);
  grid->addWidget(checks_[5], 7, 0);
  grid->addWidget(reportEdit_, 7, 1);
  grid->addWidget(checks_[6], 8, 0);
  grid->addWidget(headerEdit_, 8, 1);
  select_ = Button(this, 1030, "Deselect");
  auto* remove = Button(this, 1216, "Delete Selected Files");
  auto* exit = Button(this, 1, "Exit");
  grid->addWidget(select_, 9, 0);
  grid->addWidget(remove, 9, 1);
  grid->addWidget(exit, 10, 1);
  connect(select_, &QPushButton::clicked, this, [this] { OnSelectToggle(); });
  connect(remove, &QPushButton::clicked, this, [this] { OnDeleteSelected(); });
  connect(exit, &QPushButton::clicked, this, [this] { OnExit(); });
}

// Linear search by id, e.g. check(1213) returns checks_[3]; an id that is not in kDeleteChecks
// gives nullptr.
QCheckBox* DeleteFilesDialog::check(int id) const {
  for (int i = 0; i < 7; ++i) {
    if (kDeleteChecks[i].id == id) return checks_[i];
  }
  return nullptr;
}

int DeleteFilesDialog::exec() {
  OnInitDialog();
  return QDialog::exec();
}

// selectState 1 matches the initial "Deselect" text, so the first toggle clears the ticks. The
// report and header paths come from the process's current folder, not from workFolder; if that
// folder cannot be read, app_.files.startFolder is used instead.
void DeleteFilesDialog::OnInitDialog() {
  selectState = 1;
  std::string current;
  try {
    current = platform::CurrentFolderWindows();
  } catch (const platform::PathError&) {
    current = app_.files.startFolder;
  }
  reportPath = JoinWindowsPath(current, "mpc.mpc");
  headerPath = JoinWindowsPath(current, "header.mpc");
  Show();
}

void DeleteFilesDialog::Show() {
  // Same order as checks_ and kDeleteChecks.
  const int values[7] = {catalogFiles,      astrometricFiles, matchingFiles, objectPositionFiles,
                         localMeasureFiles, allMeasuresFile,  mpcHeader};
  for (int i = 0; i < 7; ++i) checks_[i]->setChecked(values[i] != 0);
  folderEdit_->setText(Q(folderShown));
  reportEdit_->setText(Q(reportPath));
  headerEdit_->setText(Q(headerPath));
}

void DeleteFilesDialog::OnCheckClicked() {
  int* members[7] = {&catalogFiles,      &astrometricFiles, &matchingFiles, &objectPositionFiles,
                     &localMeasureFiles, &allMeasuresFile,  &mpcHeader};
  for (int i = 0; i < 7; ++i) *members[i] = checks_[i]->isChecked() ? 1 : 0;
}

// Alternates selectState between 1 and 0 and applies the new state to the four local groups only.
// Object positions, all measures and the header keep their ticks. The button text then names the
// next action.
void DeleteFilesDialog::OnSelectToggle() {
  const int state = selectState != 1 ? 1 : 0;
  catalogFiles = astrometricFiles = matchingFiles = localMeasureFiles = state;
  selectState = state;
  select_->setText(state == 1 ? "Delselect" : "Select");
  Show();
}

// Maps the int flags to booleans: any nonzero value counts as ticked.
pipeline::DeleteGroups DeleteFilesDialog::Groups() const {
  pipeline::DeleteGroups groups;
  groups.catalog = catalogFiles != 0;
  groups.astrometric = astrometricFiles != 0;
  groups.matching = matchingFiles != 0;
  groups.localMeasures = localMeasureFiles != 0;
  groups.objectPositions = objectPositionFiles != 0;
  groups.allMeasures = allMeasuresFile != 0;
  groups.mpcHeader = mpcHeader != 0;
  return groups;
}

// Files are taken from workFolder, while the report and header paths are the ones fixed at
// opening. The dialog stays open after starting the deletion.
void DeleteFilesDialog::OnDeleteSelected() {
  WriteAndStartDeleteFiles(workFolder, Groups(), reportPath, headerPath, app_.settings);
}

void DeleteFilesDialog::OnExit() { accept(); }

void DeleteFilesDialog::done(int result) {
  // The header file may just have been deleted; it is written again from the
  // settings however the dialog is closed.
  if (!headerEnsured_) {
    // The flag makes the header get written only once, even if done runs again.
    headerEnsured_ = true;
    EnsureMpcHeaderFile(app_.files.headerPath, app_.settings);
  }
  QDialog::done(result);
}

void RunDeleteTemporaryFiles(Application& app) {
  const std::vector<ImageDocument*> documents = app.Documents();
  // Without an open image the command does nothing and no dialog appears.
  if (documents.empty()) return;
  DeleteFilesDialog dialog(app);
  dialog.workFolder = documents.front()->image.directory;
  dialog.folderShown = dialog.workFolder;
  // The four local groups start ticked; object positions, all measures and the header start
  // unticked. The result of exec is not used.
  dialog.catalogFiles = dialog.astrometricFiles = dialog.matchingFiles = dialog.localMeasureFiles =
      1;
  dialog.exec();
}

// --- RunOptionsDialog ------------------------------------------------------------------

const std::array<const char*, 33> kObservationNotes = {
    "- - No Observation Notes",
    "A - earlier approximate position inferior",
    "a - sense of motion ambiguous",
    "B - bright sky/black or dark plate",
    "b - bad seeing",
    "c - crowded star field",
    "D - declination uncertain",
    "d - diffuse image",
    "E - at or near edge of plate",
    "F - faint image",
    "G - poor guiding",
    "g - no guiding",
    "H - hand measurement of CCD image",
    "I - involved with star",
    "K - stacked image",
    "k - stare-mode observation by scanning system",
    "M - measurement difficult",
    "m - image tracked on object motion",
    "N - near edge of lpate, measurement uncertain",
    "O - images out of focus",
    "P - position uncertain",
    "p - poor image",
    "R - right ascension uncertain",
    "r - poor distribution of referense stars",
    "S - poor sky",
    "s - streaked image",
    "T - time uncertain",
    "t - trailed image",
    "U - uncertain image",
    "u - unconfirmed image",
    "V - very faint image",
    "W - weak image",
    "w - weak solution"};

RunOptionsDialog::RunOptionsDialog(char defaultPlateOrder, CentroidSetup& setup, QWidget* parent)
    : QDialog(parent), defaultPlateOrder_(defaultPlateOrder), setup_(setup) {
  setObjectName("dialog205");
  setWindowTitle("Centroid and Astrometry cueent image");
  auto* grid = new QGridLayout(this);
  auto* group = new QGroupBox("Centroid Parameter", this);
  auto* groupGrid = new QGridLayout(group);
  const char* orderTexts[3] = {"Linear Astrometric Solution", "Quadratic Astrometric Solution",
                               "Cubic Astrometric Solution"};
  for (int i = 0; i < 3; ++i) {
    groupGrid->addWidget(new QLabel(orderTexts[i], group), i, 0);
    // The "(1)" to "(3)" labels match the plateOrder values set by the buttons.
    groupGrid->addWidget(new QLabel(QString("(%1)").arg(i + 1), group), i, 1);
    order_[i] = new QRadioButton(group);
    order_[i]->setObjectName(QString("radio%1").arg(1003 + i));
    // The dialog sets every check mark itself, so order and scope stay two
    // independent choices.
    order_[i]->setAutoExclusive(false);
    groupGrid->addWidget(order_[i], i, 2);
    // A click stores i + 1, and ShowChoices then redraws all three buttons, so exactly one order
    // shows as checked.
    connect(order_[i], &QRadioButton::clicked, this, [this, i] {
      plateOrder = i + 1;
      ShowChoices();
    });
  }
  centroidButton_ = Button(group, 1085, "Edit Centroid Parameter");
  groupGrid->addWidget(centroidButton_, 3, 0, 1, 3);
  // Opens the centroid dialog modally on the shared setup_ with processMode 0, so its OK button
  // reads "OK".
  connect(centroidButton_, &QPushButton::clicked, this, [this] {
    CentroidParameterDialog setupDialog(setup_);
    setupDialog.exec();
  });
  grid->addWidget(group, 0, 0, 5, 1);

  const char* scopeTexts[2] = {"Only Current Image", "Apply To All Images"};
  for (int i = 0; i < 2; ++i) {
    auto* label = new QLabel(scopeTexts[i], this);
    if (i == 1) label->setObjectName("label1270");
    grid->addWidget(label, i, 1);
    scope_[i] = new QRadioButton(this);
    scope_[i]->setObjectName(QString("radio%1").arg(1214 + i));
    scope_[i]->setAutoExclusive(false);
    grid->addWidget(scope_[i], i, 2);
    // Scope 0 is the current image only and 1 is all images.
    connect(scope_[i], &QRadioButton::clicked, this, [this, i] {
      scope = i;
      ShowChoices();
    });
  }
  grid->addWidget(new QLabel("Higth Precision Output Format", this), 2, 1);
  highPrecision_ = new QCheckBox(this);
  highPrecision_->setObjectName("check1223");
  grid->addWidget(highPrecision_, 2, 2);
  auto* cometaryLabel = new QLabel("Cometary Best Misure", this);
  // The cometary box is hidden but still round-trips through cometaryBest in WriteControls and
  // ReadControls.
  cometaryLabel->setVisible(false);
  cometary_ = new QCheckBox(this);
  cometary_->setObjectName("check1008");
  cometary_->setVisible(false);
  grid->addWidget(new QLabel("Observatory Code", this), 3, 1);
  observatory_ = new QLineEdit(this);
  observatory_->setObjectName("edit1000");
  grid->addWidget(observatory_, 3, 2);
  // textEdited fires only on user typing, so setText in WriteControls does not trigger this
  // handler.
  connect(observatory_, &QLineEdit::textEdited, this, [this] { ReadControls(); });

  grid->addWidget(new QLabel("Observation Notes", this), 5, 0);
  notes_ = new QComboBox(this);
  notes_->setObjectName("combo1236");
  notes_->setEditable(true);
  // NoInsert keeps typed text out of the list, so the 33 notes stay as they are.
  notes_->setInsertPolicy(QComboBox::NoInsert);
  grid->addWidget(notes_, 5, 1);
  // noteChar takes the first character of the selected line, e.g. "b - bad seeing" gives 'b'. An
  // empty line leaves the previous value.
  connect(notes_, &QComboBox::currentIndexChanged, this, [this](int index) {
    ReadControls();
    if (index >= 0 && index < notes_->count()) {
      const QString line = notes_->itemText(index);
      if (!line.isEmpty()) noteChar = line.at(0).toLatin1();
    }
  });

  auto* exit = Button(this, 2, "Exit");
  auto* ok = Button(this, 1, "OK");
  ok->setDefault(true);
  grid->addWidget(exit, 4, 3);
  grid->addWidget(ok, 5, 3);
  connect(exit, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
}

int RunOptionsDialog::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void RunOptionsDialog::WriteControls() {
  observatory_->setText(Q(observatoryCode));
  highPrecision_->setChecked(highPrecision != 0);
  cometary_->setChecked(cometaryBest != 0);
}

void RunOptionsDialog::ReadControls() {
  observatoryCode = observatory_->text().toStdString();
  highPrecision = highPrecision_->isChecked() ? 1 : 0;
  cometaryBest = cometary_->isChecked() ? 1 : 0;
}

void RunOptionsDialog::ShowChoices() {
  for (int i = 0; i < 3; ++i) order_[i]->setChecked(plateOrder == i + 1);
  scope_[0]->setChecked(scope == 0);
  scope_[1]->setChecked(scope != 0);
  ReadControls();
}

void RunOptionsDialog::OnInitDialog() {
  WriteControls();
  scope = 1;
  // Only '2' and '3' select quadratic and cubic; any other character, e.g. '1' or '0', gives
  // linear (1). The scope defaults to all images.
  plateOrder = defaultPlateOrder_ == '2' ? 2 : defaultPlateOrder_ == '3' ? 3 : 1;
  ShowChoices();
  LoadCentroidSetup(setup_);
  WriteControls();
  centroidButton_->setEnabled(centroidEditEnabled != 0);
  {
    // Blocking signals keeps the fill and preselection from running the index handler. That
    // handler would call ReadControls, so noteChar is set explicitly here instead.
    const QSignalBlocker block(notes_);
    notes_->clear();
    for (const char* line : kObservationNotes) notes_->addItem(line);
    int line = 0;
    noteChar = '-';
    // notePreset 27 preselects "t - trailed image" and 14 preselects "K - stacked image"; any
    // other value preselects "- - No Observation Notes".
    if (notePreset == 27) {
      line = 27;
      noteChar = 't';
    } else if (notePreset == 14) {
      line = 14;
      noteChar = 'K';
    }
    notes_->setCurrentIndex(line);
  }
  // Shows "Only Current Image" checked and disables both scope buttons, so a click cannot change
  // the scope.
  if (scopeLocked == 1) {
    scope_[0]->setChecked(true);
    scope_[1]->setChecked(false);
    scope_[0]->setEnabled(false);
    scope_[1]->setEnabled(false);
  }
}

void RunOptionsDialog::OnOK() {
  // Picks up the latest observatory text and check states before closing.
  ReadControls();
  accept();
}

// plateOrder is 1 to 3, scope is 0 or 1, and noteChar is the first character of the chosen note
// line.
RunOptions RunOptionsDialog::Options() const {
  RunOptions options;
  options.plateOrder = plateOrder;
  options.scope = scope;
  options.observatoryCode = observatoryCode;
  options.highPrecision = highPrecision;
  options.cometaryBest = cometaryBest;
  options.noteChar = noteChar;
  return options;
}

// --- MpcFilesDialog ------------------------------------------------------------------------

namespace {

struct MpcButton {
  int id;
  const char* text;
  const char* label;
};
// Each row holds the id, the file name shown on the button and the label beside it. The id becomes
// the object name through Button and selects the file in OnFileButton.
constexpr MpcButton kMpcButtons[5] = {
    {1193, "mpc.mpc", "Historical astrometry file (primary object only)"},
    {1199, "local.mpc", "Local astrometry file (standard MPC format)"},
    {1031, "localx.mpc", "Local astrometry file (with error bars)"},
    {1203, "filename.mpc", "Current image astrometry file\n(ranges of astrometric apertures)"},
    {1030, "mpcfield.mpc", "Historical astrometry file (other object only)"}};

}  // namespace

MpcFilesDialog::MpcFilesDialog(const MpcFiles& files, QWidget* parent)
    : QDialog(parent),
      historyFile(files.historyFile),
      localFile(files.localFile),
      localErrorFile(files.localErrorFile),
      imageFile(files.imageFile),
      otherHistoryFile(files.otherHistoryFile) {
  setObjectName("dialog206");
  setWindowTitle("Edit astrometry files");
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Edit the files...", this), 0, 0, 1, 3);
  for (int i = 0; i < 5; ++i) {
    const MpcButton& entry = kMpcButtons[i];
    grid->addWidget(new QLabel(entry.label, this), i + 1, 0);
    grid->addWidget(new QLabel("->", this), i + 1, 1);
    QPushButton* button = Button(this, entry.id, entry.text);
    grid->addWidget(button, i + 1, 2);
    const int id = entry.id;
    // id is captured by value, so each button passes its own id.
    connect(button, &QPushButton::clicked, this, [this, id] { OnFileButton(id); });
  }
  QPushButton* exit = Button(this, 1115, "Exit");
  grid->addWidget(exit, 6, 2);
  connect(exit, &QPushButton::clicked, this, &QDialog::accept);
}

// Finds the button by the name Button gave it; an unknown id gives nullptr.
QPushButton* MpcFilesDialog::button(int id) const {
  return findChild<QPushButton*>(QString("button%1").arg(id));
}

int MpcFilesDialog::exec() {
  OnInitDialog();
  return QDialog::exec();
}

// Runs at each opening; the dialog still opens when the editor is missing, after showing the
// message.
void MpcFilesDialog::OnInitDialog() {
  editorPath = platform::TextEditorPath();
  if (!platform::TextEditorAvailable()) {
    platform::ShowMessage(editorPath + "    editor file not found ! ");
  }
}

// Ids outside the five buttons do nothing.
void MpcFilesDialog::OnFileButton(int id) {
  switch (id) {
    case 1193:
      platform::OpenInTextEditor(historyFile);
      break;
    case 1199:
      platform::OpenInTextEditor(localFile);
      break;
    case 1031:
      platform::OpenInTextEditor(localErrorFile);
      break;
    case 1203:
      platform::OpenInTextEditor(imageFile);
      break;
    case 1030:
      platform::ShowMessage("the function is not ready  ");
      platform::OpenInTextEditor(otherHistoryFile);
      break;
    default:
      break;
  }
}

}  // namespace velmora::app
