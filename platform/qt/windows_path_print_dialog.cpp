/*
 * Replaces two of Qt's print dialog handlers, found by their object names: the browse button and
 * the button box's accepted signal. Each new handler converts between the program's path form and
 * native paths, using WindowsPathFileDialog::NativeNamesOf one way and ToWindows the other.
 * ServePreview sends the preview's print actions through this dialog first. When any of the three
 * widgets is missing, the constructor stops early and every Qt handler stays in place.
 */
#include "platform/qt/windows_path_print_dialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>

#include "platform/qt/trailing_line_breaks.h"
#include "platform/qt/windows_path_file_dialog.h"
#include "platform/win_path.h"

namespace velmora::platform {

WindowsPathPrintDialog::WindowsPathPrintDialog(QPrinter* printer, QWidget* parent)
    : QPrintDialog(printer, parent) {
  // The widgets of Qt's dialog, by the names it gives them.
  outputFile_ = findChild<QLineEdit*>("filename");
  auto* browse = findChild<QAbstractButton*>("fileBrowser");
  auto* buttons = findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly);
  if (!outputFile_ || !browse || !buttons) return;
  DropTrailingLineBreaks(outputFile_);
  // Qt's own answers to "..." and Print take the name literally.
  if (disconnect(browse, SIGNAL(clicked()), nullptr, nullptr)) {
    connect(browse, &QAbstractButton::clicked, this, [this] { ChooseOutputFile(); });
  }
  if (disconnect(buttons, SIGNAL(accepted()), this, SLOT(_q_checkFields()))) {
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { PrintToTheFileNamed(); });
  }
}

void WindowsPathPrintDialog::ServePreview(QPrintPreviewDialog& preview, QPrinter& printer) {
  for (QAction* action : preview.findChildren<QAction*>()) {
    if (!disconnect(action, SIGNAL(triggered(bool)), &preview, SLOT(_q_print()))) continue;
    // Both preview and printer are captured by reference, so both must outlive the preview's
    // actions. Only after the dialog is accepted does the preview widget print its pages and close
    // the preview.
    connect(action, &QAction::triggered, &preview, [&preview, &printer] {
      WindowsPathPrintDialog dialog(&printer, &preview);
      if (dialog.exec() != QDialog::Accepted) return;
      if (auto* pages = preview.findChild<QPrintPreviewWidget*>()) pages->print();
      preview.accept();
    });
  }
}

void WindowsPathPrintDialog::ChooseOutputFile() {
  WindowsPathFileDialog dialog(this, "Print To File ...");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Print asks before it replaces a file.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  // The box's text is read as a program path relative to the process's current folder. It
  // preselects a file only when every drive is mapped and the result is non-empty, so an unmapped
  // drive leaves the save dialog at its default.
  const WindowsPathFileDialog::NativeNames current =
      WindowsPathFileDialog::NativeNamesOf(outputFile_->text(), QDir::currentPath());
  if (current.unmapped.isEmpty() && !current.text.isEmpty()) dialog.selectFile(current.text);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const std::string native = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
  outputFile_->setText(QFile::decodeName(QByteArray::fromStdString(ToWindows(native))));
  // The name is the PDF printer's, as with Qt's own button.
  if (auto* printers = findChild<QComboBox*>("printers")) {
    printers->setCurrentIndex(printers->count() - 1);
  }
}

void WindowsPathPrintDialog::PrintToTheFileNamed() {
  const QString typed = outputFile_->text();
  if (outputFile_->isEnabled()) {
    const WindowsPathFileDialog::NativeNames names =
        WindowsPathFileDialog::NativeNamesOf(typed, QDir::currentPath());
    // An unmapped drive stops the print before Qt's check runs; only the first such name is
    // reported, and the box keeps the text as typed.
    if (!names.unmapped.isEmpty()) {
      WindowsPathFileDialog::SayDriveNotKnown(this, names.unmapped.first());
      return;
    }
    outputFile_->setText(names.text);
  }
  QMetaObject::invokeMethod(this, "_q_checkFields", Qt::DirectConnection);
  // When Qt's check did not accept the dialog, the box gets back the user's own text, so the
  // native form is never left showing.
  if (result() != Accepted) outputFile_->setText(typed);
}

}  // namespace velmora::platform
