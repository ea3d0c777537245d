/*
 * Builds the "Edit astrometry files" dialog: each entry of kMpcButtons becomes one grid row of
 * label, arrow and button, and a click passes the row index, cast to File, to OnFileButton, which
 * opens the matching path copied from MpcFiles in the text editor. exec runs OnInitDialog before
 * showing, so the editor path and any editor problem are checked each time the dialog opens.
 * Buttons are found again later by their object names.
 */
#include "app/ui/chain/mpc_files_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "app/ui/controls/named_controls.h"
#include "platform/message_service.h"
#include "platform/qt/text_editor.h"

namespace velmora::app {

namespace {

// The buttons in screen order (the order of MpcFilesDialog::File).
struct MpcButton {
  const char* name;
  const char* text;
  const char* label;
};
// The entry order must match MpcFilesDialog::File: the constructor casts the row index to File,
// and button() indexes this table by File.
constexpr MpcButton kMpcButtons[5] = {
    {"historyFileButton", "mpc.mpc", "Historical astrometry file (primary object only)"},
    {"localFileButton", "local.mpc", "Local astrometry file (standard MPC format)"},
    {"localErrorFileButton", "localx.mpc", "Local astrometry file (with error bars)"},
    {"imageFileButton", "filename.mpc",
     "Current image astrometry file\n(ranges of astrometric apertures)"},
    {"otherHistoryFileButton", "mpcfield.mpc", "Historical astrometry file (other object only)"}};

}  // namespace

MpcFilesDialog::MpcFilesDialog(const MpcFiles& files, QWidget* parent)
    : QDialog(parent),
      historyFile(files.historyFile),
      localFile(files.localFile),
      localErrorFile(files.localErrorFile),
      imageFile(files.imageFile),
      otherHistoryFile(files.otherHistoryFile) {
  setObjectName("mpcFilesDialog");
  setWindowTitle("Edit astrometry files");
  auto* grid = new QGridLayout(this);
  // Row 0 holds the heading, so the five file rows take rows 1 to 5.
  grid->addWidget(new QLabel("Edit the files...", this), 0, 0, 1, 3);
  for (int i = 0; i < 5; ++i) {
    const MpcButton& entry = kMpcButtons[i];
    grid->addWidget(new QLabel(entry.label, this), i + 1, 0);
    grid->addWidget(new QLabel("->", this), i + 1, 1);
    QPushButton* button = MakeButton(this, entry.name, entry.text);
    grid->addWidget(button, i + 1, 2);
    // Captured by value, so each button keeps its own file after the loop ends.
    const File file = static_cast<File>(i);
    connect(button, &QPushButton::clicked, this, [this, file] { OnFileButton(file); });
  }
  QPushButton* exit = MakeButton(this, "exitButton", "Exit");
  // Row 6 sits below the last file row.
  grid->addWidget(exit, 6, 2);
  connect(exit, &QPushButton::clicked, this, &QDialog::accept);
}

QPushButton* MpcFilesDialog::button(File file) const {
  // Looks the button up by the object name from kMpcButtons, so these names must stay unique among
  // the dialog's children.
  return findChild<QPushButton*>(kMpcButtons[static_cast<int>(file)].name);
}

int MpcFilesDialog::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void MpcFilesDialog::OnInitDialog() {
  editorPath = platform::TextEditorPath();
  // An empty text means the editor is usable; otherwise the problem is shown and the dialog still
  // opens.
  if (const std::string problem = platform::TextEditorProblem(); !problem.empty()) {
    platform::ShowMessage(problem);
  }
}

void MpcFilesDialog::OnFileButton(File file) {
  // The paths are public fields, so a caller may change them after construction and a click opens
  // the current value.
  switch (file) {
    case File::kHistory:
      platform::OpenInTextEditor(historyFile);
      break;
    case File::kLocal:
      platform::OpenInTextEditor(localFile);
      break;
    case File::kLocalWithErrors:
      platform::OpenInTextEditor(localErrorFile);
      break;
    case File::kImage:
      platform::OpenInTextEditor(imageFile);
      break;
    case File::kOtherHistory:
      platform::ShowMessage("the function is not ready  ");
      platform::OpenInTextEditor(otherHistoryFile);
      break;
  }
}

}  // namespace velmora::app
