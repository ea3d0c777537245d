#include "windows_path_file_dialog.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <string>

#include "platform/qt/trailing_line_breaks.h"
#include "platform/win_path.h"

namespace velmora::platform {
namespace {

QLineEdit* NameEdit(const QFileDialog& dialog) {
  return dialog.findChild<QLineEdit*>("fileNameEdit");
}

// A name in the program's form: with a drive letter, or with a backslash,
// which no native name the program handles holds.
bool IsWindowsName(const QString& name) {
  return name.contains('\\') || HasDriveLetter(QFile::encodeName(name).toStdString());
}

}  // namespace

WindowsPathFileDialog::WindowsPathFileDialog(QWidget* parent, const QString& caption,
                                             const QString& nativeFolder)
    : QFileDialog(parent, caption, nativeFolder) {
  setOption(QFileDialog::DontUseNativeDialog, true);
  // Connected after the dialog's own handlers, so the button's state is
  // settled here last.
  if (QLineEdit* edit = NameEdit(*this)) {
    DropTrailingLineBreaks(edit);
    connect(edit, &QLineEdit::textChanged, this, [this] { UpdateAcceptButton(); });
  }
}

WindowsPathFileDialog::NativeNames WindowsPathFileDialog::NativeNamesOf(
    const QString& typed, const QString& nativeFolder) {
  NativeNames result;
  bool anyWindowsName = false;
  const std::string folder = ToWindows(QFile::encodeName(nativeFolder).toStdString());
  const auto native = [&](const QString& name) {
    if (!IsWindowsName(name)) return name;
    anyWindowsName = true;
    const std::string windows = WindowsPathIn(folder, QFile::encodeName(name).toStdString());
    try {
      return QFile::decodeName(QByteArray::fromStdString(ToNative(windows).string()));
    } catch (const PathError&) {
      result.unmapped << QFile::decodeName(QByteArray::fromStdString(windows));
      return name;
    }
  };
  if (!typed.contains('"')) {
    result.text = native(typed);
  } else {
    // Several names, each in quotes: "a.fit" "C:\night1\b.fit".
    const QStringList tokens = typed.split('"');
    QStringList quoted;
    for (qsizetype i = 1; i < tokens.size(); i += 2) quoted << '"' + native(tokens[i]) + '"';
    result.text = quoted.join(' ');
  }
  // Text without a name in the program's form is the dialog's own affair.
  if (!anyWindowsName) result.text = typed;
  return result;
}

void WindowsPathFileDialog::SayDriveNotKnown(QWidget* dialog, const QString& name) {
  const QString drive = name.left(1).toUpper();
  QMessageBox::warning(
      dialog, dialog->windowTitle(),
      name + "\nDrive " + drive + ": is not known: VELMORA_DRIVE_" + drive + " names its folder.");
}

void WindowsPathFileDialog::accept() {
  QLineEdit* edit = NameEdit(*this);
  if (!edit) {
    QFileDialog::accept();
    return;
  }
  const QString typed = edit->text();
  const QString folder = directory().absolutePath();
  const NativeNames names = NativeNamesOf(typed, folder);
  if (!names.unmapped.isEmpty()) {
    SayDriveNotKnown(this, names.unmapped.first());
    return;
  }
  if (names.text == typed) {
    QFileDialog::accept();
    return;
  }
  {
    // The names typed are the choice, in the order typed: rows the list
    // marked while they were typed (a folder on the way, "..") are not.
    const QSignalBlocker quiet(edit);
    edit->setText(names.text);
    if (auto* list = findChild<QAbstractItemView*>("listView")) list->clearSelection();
  }
  QFileDialog::accept();
  if (result() == QDialog::Accepted) return;
  // Not taken: a folder named is now shown, with an empty name box; a name
  // refused stays as the user wrote it.
  if (directory().absolutePath() != folder) {
    edit->clear();
  } else if (edit->text() == names.text) {
    edit->setText(typed);
  }
}

void WindowsPathFileDialog::UpdateAcceptButton() {
  QLineEdit* edit = NameEdit(*this);
  auto* buttons = findChild<QDialogButtonBox*>("buttonBox");
  if (!edit || !buttons) return;
  QPushButton* button =
      buttons->button(acceptMode() == AcceptOpen ? QDialogButtonBox::Open : QDialogButtonBox::Save);
  if (!button) return;
  const QString typed = edit->text();
  const NativeNames names = NativeNamesOf(typed, directory().absolutePath());
  if (names.text == typed && names.unmapped.isEmpty()) return;  // the dialog's own judgement
  // A drive that is not mapped is said when the user confirms.
  bool enabled = true;
  if (names.unmapped.isEmpty()) {
    QStringList files;
    if (names.text.contains('"')) {
      const QStringList tokens = names.text.split('"');
      for (qsizetype i = 1; i < tokens.size(); i += 2) files << tokens[i];
    } else {
      files << names.text;
    }
    for (const QString& file : files) {
      const QFileInfo info(QFileInfo(directory(), file).absoluteFilePath());
      if (fileMode() == ExistingFile || fileMode() == ExistingFiles) enabled &= info.exists();
      if (fileMode() == Directory) enabled &= info.isDir();
    }
  }
  button->setEnabled(enabled);
}

}  // namespace velmora::platform
