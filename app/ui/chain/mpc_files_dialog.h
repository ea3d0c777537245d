#pragma once

#include <QDialog>
#include <string>

#include "app/core/pipeline_runs.h"

class QPushButton;

namespace velmora::app {

// "Edit astrometry files": five buttons, each opening one MPC report file in
// the text editor.
class MpcFilesDialog : public QDialog {
  Q_OBJECT
 public:
  explicit MpcFilesDialog(const MpcFiles& files, QWidget* parent = nullptr);
  int exec() override;

  std::string historyFile, localFile, localErrorFile, imageFile, otherHistoryFile;
  std::string editorPath;

  // The report files, in the order of their buttons.
  enum class File { kHistory, kLocal, kLocalWithErrors, kImage, kOtherHistory };

  void OnInitDialog();
  void OnFileButton(File file);
  QPushButton* button(File file) const;
};

}  // namespace velmora::app
