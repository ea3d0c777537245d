/*
 * Builds the "Delete Temporary Files" dialog, in which seven check boxes mirror seven int flags.
 * OnCheckClicked copies the ticks into the flags, and Show copies the flags, folder and paths back
 * into the widgets. exec() runs OnInitDialog, which derives the report and header paths from the
 * current folder, before the modal loop. Deleting passes the flags as pipeline::DeleteGroups to
 * WriteAndStartDeleteFiles and shows its outcome. Closing the dialog in any way rewrites the MPC
 * header file once. RunDeleteTemporaryFiles opens the dialog for the folder of the first open
 * image.
 */
#include "app/ui/chain/delete_files_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/core/mpc_header_file.h"
#include "app/core/settings_file.h"
#include "app/ui/chain/batch_outcome_window.h"
#include "app/ui/controls/dialog_fields.h"
#include "app/ui/controls/named_controls.h"
#include "app/ui/window/application.h"
#include "app/ui/window/image_document.h"
#include "platform/win_path.h"

namespace velmora::app {
namespace {

// The check boxes in screen order (the order of DeleteFilesDialog::Group).
struct DeleteCheck {
  const char* name;
  const char* text;
};
// The names become object names; the order must match the values and members arrays in Show and
// OnCheckClicked.
constexpr DeleteCheck kDeleteChecks[7] = {
    {"catalogFilesCheck", "- Catalog Files (*.gaia,*.coo,*.cat )"},
    {"astrometricFilesCheck",
     "- Astrometric Temp Files (*.cnt, *.ast,*.ast1,*.log,*.stats,*.bp,*.test,*.dat,*.ref)"},
    {"matchingFilesCheck", " - Matching Files (*.shf)"},
    {"objectPositionFilesCheck", "- Obect Position Files ( *.xy )"},
    {"localMeasureFilesCheck", "- Local misure files (*.mpc)"},
    {"allMeasuresFileCheck", "All Misures file "},
    {"mpcHeaderCheck", "MPC file Header "}};

}  // namespace

DeleteFilesDialog::DeleteFilesDialog(Application& app, QWidget* parent)
    : QDialog(parent), app_(app) {
  setObjectName("deleteFilesDialog");
  setWindowTitle("Delete Temporary Files");
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Local Files in to path", this), 0, 0);
  folderEdit_ = MakeEdit(this, "folderEdit", true);
  grid->addWidget(folderEdit_, 0, 1);
  for (int i = 0; i < 7; ++i) {
    checks_[i] = MakeCheck(this, kDeleteChecks[i].name, kDeleteChecks[i].text);
    connect(checks_[i], &QCheckBox::clicked, this, [this] { OnCheckClicked(); });
  }
  for (int i = 0; i < 5; ++i) grid->addWidget(checks_[i], 1 + i, 0, 1, 2);
  grid->addWidget(new QLabel("Glogal Files", this), 6, 0, 1, 2);
  reportEdit_ = MakeEdit(this, "reportEdit", true);
  headerEdit_ = MakeEdit(this, "headerEdit", true);
  grid->addWidget(checks_[5], 7, 0);
  grid->addWidget(reportEdit_, 7, 1);
  grid->addWidget(checks_[6], 8, 0);
  grid->addWidget(headerEdit_, 8, 1);
  select_ = MakeButton(this, "selectButton", "Deselect");
  auto* remove = MakeButton(this, "deleteButton", "Delete Selected Files");
  auto* exit = MakeButton(this, "exitButton", "Exit");
  grid->addWidget(select_, 9, 0);
  grid->addWidget(remove, 9, 1);
  grid->addWidget(exit, 10, 1);
  connect(select_, &QPushButton::clicked, this, [this] { OnSelectToggle(); });
  connect(remove, &QPushButton::clicked, this, [this] { OnDeleteSelected(); });
  connect(exit, &QPushButton::clicked, this, [this] { OnExit(); });
}

int DeleteFilesDialog::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void DeleteFilesDialog::OnInitDialog() {
  // selectState 1 matches the "Deselect" text, so the first toggle clears the ticks.
  selectState = 1;
  std::string current;
  try {
    current = platform::CurrentFolderWindows();
  } catch (const platform::PathError&) {
    // When the current folder cannot be read, the start folder of the files settings is used for
    // the report and header paths.
    current = app_.files.startFolder;
  }
  reportPath = JoinWindowsPath(current, "mpc.mpc");
  headerPath = JoinWindowsPath(current, "header.mpc");
  Show();
}

void DeleteFilesDialog::Show() {
  const int values[7] = {catalogFiles,      astrometricFiles, matchingFiles, objectPositionFiles,
                         localMeasureFiles, allMeasuresFile,  mpcHeader};
  for (int i = 0; i < 7; ++i) checks_[i]->setChecked(values[i] != 0);
  folderEdit_->setText(Q(folderShown));
  reportEdit_->setText(Q(reportPath));
  headerEdit_->setText(Q(headerPath));
}

// Every click re-reads all seven boxes into their flags.
void DeleteFilesDialog::OnCheckClicked() {
  int* members[7] = {&catalogFiles,      &astrometricFiles, &matchingFiles, &objectPositionFiles,
                     &localMeasureFiles, &allMeasuresFile,  &mpcHeader};
  for (int i = 0; i < 7; ++i) *members[i] = checks_[i]->isChecked() ? 1 : 0;
}

void DeleteFilesDialog::OnSelectToggle() {
  // Alternates between 1 and 0 and applies the new state to the four local groups only; the other
  // three flags keep their values.
  const int state = selectState != 1 ? 1 : 0;
  catalogFiles = astrometricFiles = matchingFiles = localMeasureFiles = state;
  selectState = state;
  select_->setText(state == 1 ? "Delselect" : "Select");
  Show();
}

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

void DeleteFilesDialog::OnDeleteSelected() {
  // The outcome appears under the dialog's title once the started deletion has ended; the dialog
  // stays open.
  ShowOutcomeWhenEnded(
      "Delete Temporary Files",
      WriteAndStartDeleteFiles(workFolder, Groups(), reportPath, headerPath, app_.settings));
}

void DeleteFilesDialog::OnExit() { accept(); }

// headerEnsured_ limits the rewrite to the first close, whether by Exit, Escape or the window's
// close button.
void DeleteFilesDialog::done(int result) {
  // The header file may just have been deleted; it is written again from the
  // settings however the dialog is closed.
  if (!headerEnsured_) {
    headerEnsured_ = true;
    EnsureMpcHeaderFile(app_.files.headerPath, app_.settings);
  }
  QDialog::done(result);
}

void RunDeleteTemporaryFiles(Application& app) {
  const std::vector<ImageDocument*> documents = app.Documents();
  // Without an open image no dialog is shown.
  if (documents.empty()) return;
  DeleteFilesDialog dialog(app);
  // The folder of the first document is both the deletion folder and the one displayed. The four
  // local groups start ticked.
  dialog.workFolder = documents.front()->image.directory;
  dialog.folderShown = dialog.workFolder;
  dialog.catalogFiles = dialog.astrometricFiles = dialog.matchingFiles = dialog.localMeasureFiles =
      1;
  dialog.exec();
}

}  // namespace velmora::app
