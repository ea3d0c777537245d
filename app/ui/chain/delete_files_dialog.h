#pragma once

#include <QDialog>
#include <string>

#include "app/core/pipeline_runs.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace velmora::app {

class Application;

// "Delete Temporary Files": writes and starts "delfiles.bat" for the ticked
// groups of work files.
class DeleteFilesDialog : public QDialog {
  Q_OBJECT
 public:
  explicit DeleteFilesDialog(Application& app, QWidget* parent = nullptr);
  int exec() override;

  // The groups of files, in the order of their check boxes.
  enum class Group {
    kCatalog,
    kAstrometric,
    kMatching,
    kObjectPositions,
    kLocalMeasures,
    kAllMeasures,
    kMpcHeader
  };

  int catalogFiles = 0;
  int astrometricFiles = 0;
  int matchingFiles = 0;
  int localMeasureFiles = 0;
  int objectPositionFiles = 0;
  int allMeasuresFile = 0;
  int mpcHeader = 0;
  int selectState = 0;
  std::string workFolder;
  std::string folderShown;
  std::string reportPath;
  std::string headerPath;

  void OnInitDialog();
  void OnCheckClicked();
  void OnSelectToggle();
  void OnDeleteSelected();
  void OnExit();

  QCheckBox* check(Group group) const { return checks_[static_cast<int>(group)]; }
  QLineEdit* folderEdit() const { return folderEdit_; }
  QLineEdit* reportEdit() const { return reportEdit_; }
  QPushButton* selectButton() const { return select_; }

 protected:
  void done(int result) override;

 private:
  void Show();
  pipeline::DeleteGroups Groups() const;
  Application& app_;
  QCheckBox* checks_[7] = {};
  QLineEdit* folderEdit_ = nullptr;
  QLineEdit* reportEdit_ = nullptr;
  QLineEdit* headerEdit_ = nullptr;
  QPushButton* select_ = nullptr;
  bool headerEnsured_ = false;
};

// "Delete Astrometric Files" of the main window: the dialog for the folder of
// the first open image with the catalogue, astrometric, matching and local
// measure groups ticked. Nothing without an open image.
void RunDeleteTemporaryFiles(Application& app);

}  // namespace velmora::app
