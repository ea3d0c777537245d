// The dialogs of the measuring chain: the centroid parameters, the deletion
// of work files, the run options of the astrometry commands and the panel of
// MPC report files. Each collects input and calls the window-free steps of
// app/core; every message goes through the message service. exec() runs the
// dialog's opening before it shows, so tests drive a dialog that is open.
#pragma once

#include <QDialog>
#include <array>
#include <string>

#include "app/core/centroid_setup.h"
#include "app/core/pipeline_runs.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace velmora::app {

class Application;

// "Centroid Parameter (internal use only) ": the ten texts of the centroid
// setup file.
class CentroidParameterDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CentroidParameterDialog(CentroidSetup& setup, QWidget* parent = nullptr);
  int exec() override;

  int processMode = 0;  // 1: button 1 reads "Save and Process"
  std::array<std::string, CentroidSetup::kCount> texts;

  void OnInitDialog();
  void OnOK();
  void OnResetStandard();
  void OnToggleVerbose();
  // False when the file could not be written (after "error updated ??").
  bool OnSaveAsDefault();

  QLineEdit* edit(int index) const { return edits_[static_cast<size_t>(index)]; }
  QPushButton* okButton() const { return ok_; }

 private:
  void Show();  // texts into the edits
  void Read();  // edits into texts
  CentroidSetup& setup_;
  std::array<QLineEdit*, CentroidSetup::kCount> edits_{};
  QPushButton* ok_ = nullptr;
};

// "Delete Temporary Files": writes and starts "delfiles.bat" for the ticked
// groups of work files.
class DeleteFilesDialog : public QDialog {
  Q_OBJECT
 public:
  explicit DeleteFilesDialog(Application& app, QWidget* parent = nullptr);
  int exec() override;

  int catalogFiles = 0;         // 1002
  int astrometricFiles = 0;     // 1008
  int matchingFiles = 0;        // 1053
  int localMeasureFiles = 0;    // 1217
  int objectPositionFiles = 0;  // 1213
  int allMeasuresFile = 0;      // 1241
  int mpcHeader = 0;            // 1243
  int selectState = 0;
  std::string workFolder;
  std::string folderShown;  // 1245
  std::string reportPath;   // 1242
  std::string headerPath;   // 1244

  void OnInitDialog();
  void OnCheckClicked();
  void OnSelectToggle();
  void OnDeleteSelected();
  void OnExit();

  QCheckBox* check(int id) const;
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

// The observation notes of the run options, in list order.
extern const std::array<const char*, 33> kObservationNotes;

// "Centroid and Astrometry cueent image": plate order, scope, observatory
// code, precision and observation note of an astrometry run.
class RunOptionsDialog : public QDialog {
  Q_OBJECT
 public:
  RunOptionsDialog(char defaultPlateOrder, CentroidSetup& setup, QWidget* parent = nullptr);
  int exec() override;

  int plateOrder = 1;
  int scope = 0;
  std::string observatoryCode;
  int highPrecision = 0;
  int cometaryBest = 0;
  int notePreset = 0;
  char noteChar = '-';
  uint8_t centroidEditEnabled = 1;
  uint8_t scopeLocked = 0;

  void OnInitDialog();
  void ShowChoices();
  void OnOK();
  // The choices as the commands use them.
  RunOptions Options() const;

  QRadioButton* orderButton(int order) const { return order_[order - 1]; }
  QRadioButton* scopeButton(int value) const { return scope_[value]; }
  QLineEdit* observatoryEdit() const { return observatory_; }
  QCheckBox* highPrecisionCheck() const { return highPrecision_; }
  QCheckBox* cometaryCheck() const { return cometary_; }
  QComboBox* noteList() const { return notes_; }
  QPushButton* centroidButton() const { return centroidButton_; }

 private:
  void ReadControls();
  void WriteControls();
  char defaultPlateOrder_;
  CentroidSetup& setup_;
  QRadioButton* order_[3] = {};
  QRadioButton* scope_[2] = {};
  QLineEdit* observatory_ = nullptr;
  QCheckBox* highPrecision_ = nullptr;
  QCheckBox* cometary_ = nullptr;
  QComboBox* notes_ = nullptr;
  QPushButton* centroidButton_ = nullptr;
};

// "Edit astrometry files": five buttons, each opening one MPC report file in
// the text editor.
class MpcFilesDialog : public QDialog {
  Q_OBJECT
 public:
  explicit MpcFilesDialog(const MpcFiles& files, QWidget* parent = nullptr);
  int exec() override;

  std::string historyFile, localFile, localErrorFile, imageFile, otherHistoryFile;
  std::string editorPath;

  void OnInitDialog();
  // Buttons by their ids: 1193, 1199, 1031, 1203, 1030.
  void OnFileButton(int id);
  QPushButton* button(int id) const;
};

// "Delete Astrometric Files" of the main window: the dialog for the folder of
// the first open image with the catalogue, astrometric, matching and local
// measure groups ticked. Nothing without an open image.
void RunDeleteTemporaryFiles(Application& app);

}  // namespace velmora::app
