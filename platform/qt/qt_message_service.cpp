/*
 * Implements the program's message service with Qt: message boxes, file and folder pickers, and
 * colour and font dialogs, each run modally over parent_. The service's enums become Qt buttons
 * and icons through switch helpers. The kAnswerButtons table maps answers to buttons and clicked
 * buttons back to answers. File pickers are WindowsPathFileDialog instances: Windows folders from
 * a request become native ones through NativeFolder, and the native paths chosen return in Windows
 * form through WindowsOf. Text crosses the boundary in the local 8-bit encoding.
 */
#include "qt_message_service.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QMessageBox>
#include <utility>

#include "platform/qt/windows_path_file_dialog.h"
#include "platform/win_path.h"

namespace velmora::platform {
namespace {

QString ToQ(const std::string& text) {
  // The stored size is passed, so the conversion does not depend on a terminator.
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}
std::string FromQ(const QString& text) { return text.toLocal8Bit().toStdString(); }

std::string WindowsOf(const QString& native) {
  // The native path is rebuilt from its local 8-bit bytes before it is converted to the program's
  // Windows form.
  return ToWindows(std::filesystem::path(native.toLocal8Bit().toStdString()));
}

QMessageBox::StandardButtons ButtonsOf(Buttons buttons) {
  switch (buttons) {
    case Buttons::Ok:
      return QMessageBox::Ok;
    case Buttons::OkCancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case Buttons::YesNo:
      return QMessageBox::Yes | QMessageBox::No;
    case Buttons::YesNoCancel:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case Buttons::RetryCancel:
      return QMessageBox::Retry | QMessageBox::Cancel;
    case Buttons::AbortRetryIgnore:
      return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
  }
  // Reached only for a value outside the enum; the box then offers Ok alone.
  return QMessageBox::Ok;
}

QMessageBox::Icon IconOf(Icon icon) {
  switch (icon) {
    case Icon::None:
      return QMessageBox::NoIcon;
    case Icon::Information:
      return QMessageBox::Information;
    case Icon::Warning:
      return QMessageBox::Warning;
    case Icon::Error:
      return QMessageBox::Critical;
    case Icon::Question:
      return QMessageBox::Question;
  }
  // A value outside the enum shows no icon.
  return QMessageBox::NoIcon;
}

// Each answer and the button that gives it.
constexpr std::pair<Answer, QMessageBox::StandardButton> kAnswerButtons[] = {
    {Answer::Ok, QMessageBox::Ok},        {Answer::Cancel, QMessageBox::Cancel},
    {Answer::Yes, QMessageBox::Yes},      {Answer::No, QMessageBox::No},
    {Answer::Retry, QMessageBox::Retry},  {Answer::Abort, QMessageBox::Abort},
    {Answer::Ignore, QMessageBox::Ignore}};

// The answer of a closed box. A box closed without a button (Esc, the
// window's close button) answers as its cancelling button would.
Answer AnswerOf(int clicked, Buttons buttons) {
  // Any value not in the table, such as NoButton, falls through to the cancelling answer of the
  // button set.
  for (const auto& [answer, button] : kAnswerButtons) {
    if (button == clicked) return answer;
  }
  // Example: an unmatched YesNo box answers No, an AbortRetryIgnore box answers Abort, and
  // OkCancel answers Cancel.
  switch (buttons) {
    case Buttons::Ok:
      return Answer::Ok;
    case Buttons::YesNo:
      return Answer::No;
    case Buttons::AbortRetryIgnore:
      return Answer::Abort;
    default:
      return Answer::Cancel;
  }
}

QMessageBox::StandardButton ButtonOf(Answer answer) {
  for (const auto& [known, button] : kAnswerButtons) {
    if (known == answer) return button;
  }
  // An answer missing from the table gives NoButton.
  return QMessageBox::NoButton;
}

}  // namespace

QString QtMessageService::SuffixForFilter(const QString& filter, const QString& preferred) {
  // The patterns stand in the parentheses of a name filter: "FIT files (*.fit *.fts)".
  const int open = filter.lastIndexOf('(');
  // Example: "FIT files (*.fit *.fts)" with preferred "fts" returns "fts"; with preferred "png" it
  // returns "fit", the first usable pattern.
  const int close = filter.lastIndexOf(')');
  // A filter without a well-formed parenthesised part is read whole as its patterns.
  const QString patterns =
      open >= 0 && close > open ? filter.mid(open + 1, close - open - 1) : filter;
  QString first;
  for (const QString& pattern : patterns.split(' ', Qt::SkipEmptyParts)) {
    // Only plain "*.ext" patterns count; "*", "*." and patterns with a second wildcard, such as
    // "*.f*", are skipped.
    if (!pattern.startsWith("*.") || pattern.size() < 3 || pattern.indexOf('*', 2) >= 0) continue;
    const QString suffix = pattern.mid(2);
    // The preferred spelling is returned, not the pattern's case.
    if (suffix.compare(preferred, Qt::CaseInsensitive) == 0) return preferred;
    if (first.isEmpty()) first = suffix;
  }
  // With no usable pattern the preferred suffix is kept, even when it is empty.
  return first.isEmpty() ? preferred : first;
}

QStringList QtMessageService::NameFilters(const std::vector<FileFilter>& filters) {
  QStringList list;
  for (const FileFilter& filter : filters) {
    QString patterns = ToQ(filter.patterns);
    // Semicolon-separated patterns become Qt's space-separated form, and simplified() collapses
    // runs of blanks. Example: "FITS files" with "*.fit;*.fits" gives "FITS files (*.fit *.fits)".
    patterns.replace(';', ' ');
    list << ToQ(filter.description) + " (" + patterns.simplified() + ")";
  }
  return list;
}

QString QtMessageService::NativeFolder(const std::string& windowsFolder) {
  if (!windowsFolder.empty()) {
    try {
      // ToNative throws PathError for a folder it cannot map; that case and an empty folder both
      // fall back to the process's current folder.
      return QString::fromLocal8Bit(ToNative(windowsFolder).c_str());
    } catch (const PathError&) {
    }
  }
  return QDir::currentPath();
}

Answer QtMessageService::Show(const std::string& text, Buttons buttons, Icon icon,
                              const std::string& caption, DefaultButton defaultButton) {
  // An empty caption falls back to the application's display name.
  QString title = caption.empty() ? QApplication::applicationDisplayName() : ToQ(caption);
  QMessageBox box(IconOf(icon), title, ToQ(text), ButtonsOf(buttons), parent_);
  // A name or header text that looks like markup is shown as it is.
  box.setTextFormat(Qt::PlainText);
  // The default is named, never left to the style: some put the accepting
  // button first and make it the default whatever the question.
  box.setDefaultButton(ButtonOf(DefaultAnswer(buttons, defaultButton)));
  // Calling AnswerOf with NoButton yields the cancelling answer of the button set, and Esc is
  // bound to that button when the box holds it.
  const Answer cancelling = AnswerOf(QMessageBox::NoButton, buttons);
  if (QAbstractButton* escape = box.button(ButtonOf(cancelling))) box.setEscapeButton(escape);
  int clicked = box.exec();
  // The value from exec is read as the clicked standard button and mapped back to an answer.
  return AnswerOf(clicked, buttons);
}

std::vector<std::string> QtMessageService::PickOpenFiles(const OpenFileRequest& request) {
  WindowsPathFileDialog dialog(parent_, ToQ(request.caption), NativeFolder(request.initialFolder));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // multiple chooses between picking one existing file and picking several.
  dialog.setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  if (!request.filters.empty()) dialog.setNameFilters(NameFilters(request.filters));
  std::vector<std::string> paths;
  // A cancelled dialog yields an empty list.
  if (dialog.exec() != QDialog::Accepted) return paths;
  for (const QString& file : dialog.selectedFiles()) paths.push_back(WindowsOf(file));
  return paths;
}

std::optional<std::string> QtMessageService::PickSaveFile(const SaveFileRequest& request) {
  WindowsPathFileDialog dialog(parent_, ToQ(request.caption));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Qt's overwrite prompt is turned off unless the request asks for it.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
  if (!request.filters.empty()) dialog.setNameFilters(NameFilters(request.filters));
  // A name typed without an extension gets one: the request's, or, once the
  // user picks a type whose patterns do not take it, that type's first one.
  const QString requested = ToQ(request.defaultExtension);
  if (!requested.isEmpty()) dialog.setDefaultSuffix(requested);
  // Each change of type recomputes the suffix. Example: requested "fit" with "PNG images (*.png)"
  // selected gives "png".
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                   [&dialog, requested](const QString& filter) {
                     dialog.setDefaultSuffix(SuffixForFilter(filter, requested));
                   });
  const std::string& initial = request.initialName;
  // A separator or a drive letter means the initial name carries a folder that must be mapped; a
  // bare name is proposed in the current folder.
  bool hasFolder = initial.find_first_of("\\/") != std::string::npos || HasDriveLetter(initial);
  if (hasFolder) {
    try {
      // A folder alone (ending in a backslash, or naming a folder) is where
      // the dialog opens, with no name proposed; otherwise the name is
      // proposed in its folder.
      const QString native = QString::fromLocal8Bit(ToNative(initial).c_str());
      // initial is not empty here, because it held a separator or a drive letter.
      const bool folderOnly = initial.back() == '\\' || initial.back() == '/';
      if (folderOnly || QFileInfo(native).isDir()) {
        dialog.setDirectory(native);
      } else {
        dialog.selectFile(native);
      }
    } catch (const PathError&) {
      // An unmappable initial path opens the current folder and proposes no name.
      dialog.setDirectory(QDir::currentPath());
    }
  } else {
    dialog.setDirectory(QDir::currentPath());
    if (!initial.empty()) dialog.selectFile(ToQ(initial));
  }
  // A cancelled dialog or an empty selection gives no path.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return WindowsOf(dialog.selectedFiles().first());
}

std::optional<std::string> QtMessageService::PickFolder(const std::string& caption,
                                                        const std::string& initialFolder) {
  WindowsPathFileDialog dialog(parent_, ToQ(caption), NativeFolder(initialFolder));
  dialog.setFileMode(QFileDialog::Directory);
  // Only folders are listed.
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return WindowsOf(dialog.selectedFiles().first());
}

std::optional<Rgb> QtMessageService::PickColor(const Rgb& initial) {
  QColorDialog dialog(QColor(initial.red, initial.green, initial.blue), parent_);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  QColor color = dialog.selectedColor();
  // An invalid colour from an accepted dialog counts as no choice.
  if (!color.isValid()) return std::nullopt;
  // Qt gives each channel in 0..255, so each one fits an unsigned char.
  return Rgb{static_cast<unsigned char>(color.red()), static_cast<unsigned char>(color.green()),
             static_cast<unsigned char>(color.blue())};
}

std::optional<FontChoice> QtMessageService::PickFont(const FontChoice& initial) {
  QFont font(ToQ(initial.family), initial.pointSize);
  font.setBold(initial.bold);
  font.setItalic(initial.italic);
  QFontDialog dialog(font, parent_);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  QFont chosen = dialog.selectedFont();
  FontChoice choice;
  choice.family = FromQ(chosen.family());
  // Qt reports a pointSize of -1 for a font sized in pixels; the initial size is kept in that
  // case.
  choice.pointSize = chosen.pointSize() > 0 ? chosen.pointSize() : initial.pointSize;
  choice.bold = chosen.bold();
  choice.italic = chosen.italic();
  return choice;
}

}  // namespace velmora::platform
