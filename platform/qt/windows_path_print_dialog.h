// The print dialog of the program. Its "Print to File (PDF)" takes the
// program's paths ("C:\misc\chart.pdf"), typed into its output file box or
// chosen with its "..." button, as the file the program means by them, as
// every file dialog of the program does (WindowsPathFileDialog), never as a
// file of that literal name in the home folder. The print preview's Print
// button shows it too.
#pragma once

#include <QPrintDialog>

class QLineEdit;
class QPrintPreviewDialog;

namespace velmora::platform {

class WindowsPathPrintDialog : public QPrintDialog {
  Q_OBJECT
 public:
  WindowsPathPrintDialog(QPrinter* printer, QWidget* parent);

  // Makes the Print button of preview (on printer) show this dialog.
  static void ServePreview(QPrintPreviewDialog& preview, QPrinter& printer);

 private:
  // The "..." button: the program's save dialog, its choice shown in the
  // program's form.
  void ChooseOutputFile();
  // The Print button: the output file in the program's form becomes the
  // native file before Qt checks it (that it can be written, whether it is
  // replaced); a name not taken stays as the user wrote it.
  void PrintToTheFileNamed();

  QLineEdit* outputFile_ = nullptr;
};

}  // namespace velmora::platform
