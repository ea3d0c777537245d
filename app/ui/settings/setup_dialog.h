// SetupDialog: the "Parameter Setup" dialog and the "Setup" command. The
// dialog edits a copy of the settings record (SetupValues), corrects values
// as they are typed, keeps catalogue, pass band and plate order consistent,
// checks the console programs at opening and can load another settings
// file. The command stores the copy back, rewrites the MPC header file and
// saves the record as the closing button asks.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <functional>
#include <string>

#include "app/core/settings_record.h"
#include "app/core/setup_values.h"

namespace velmora::app {

class ImageDocument;

class SetupDialog : public QDialog {
  Q_OBJECT
 public:
  // record is the application's settings record: "Load  Setup" reads into
  // it at once; everything else edits `values` only.
  SetupDialog(SettingsRecord& record, std::string startFolder, QWidget* parent = nullptr);

  SetupValues values;
  ImageDocument* document = nullptr;

  int exec() override;
  void OnInitDialog();
  void LoadSetupRecord();
  std::string ChooseExecutable(const std::string& title);
  // The closing buttons: "Exit", "Save As", "Save to Default".
  void CloseWith(int resultCode);

  // Program rows.
  QLineEdit* centroidEdit;               // 1004
  QLineEdit* linearEdit;                 // 1058
  QLineEdit* quadraticEdit;              // 1003
  QLineEdit* cubicEdit;                  // 1054
  QPushButton* pickButtons[4];           // 1031, 1085, 1193, 1234
  QRadioButton* plateRadios[3];          // 1253, 1254, 1215
  QPushButton* centroidParameterButton;  // 1142
  // Catalogue.
  QRadioButton* esaRadio;        // 1237
  QRadioButton* vizierRadio;     // 1306
  QRadioButton* listRadio;       // 1238 (hidden)
  QLineEdit* serviceEdit;        // 1000
  QLineEdit* accessEdit;         // 1131 (hidden)
  QLineEdit* magnitudeFromEdit;  // 1001
  QLineEdit* magnitudeToEdit;    // 1050
  QComboBox* passBandBox;        // 1235
  // Matching.
  QLineEdit* maxShiftEdit;         // 1086
  QLabel* shiftLimitNote;          // shown when a larger shift was cut to the limit
  QLineEdit* maxTiltEdit;          // 1049
  QLineEdit* scaleErrorEdit;       // 1098
  QCheckBox* speedCheck;           // 1002
  QCheckBox* stepByStepCheck;      // 1202
  QCheckBox* highPrecisionCheck;   // 1053
  QCheckBox* useWcsCheck;          // 1217
  QCheckBox* flipCheck;            // 1213 (hidden)
  QComboBox* orientationBox;       // 1251
  QLineEdit* forcedPixelSizeEdit;  // 1246
  QCheckBox* forcePixelSizeCheck;  // 1249
  QLineEdit* forcedRotationEdit;   // 1247
  QCheckBox* forceRotationCheck;   // 1250
  // MPC header.
  QLineEdit* codeEdit;       // 1201
  QLineEdit* contactEdit;    // 1219
  QLineEdit* emailEdit;      // 1220
  QLineEdit* observerEdit;   // 1221
  QLineEdit* measurerEdit;   // 1222
  QLineEdit* telescopeEdit;  // 1059
  // Buttons.
  QPushButton* ccdSizeButton;      // 1199 (hidden)
  QPushButton* loadButton;         // 1248
  QPushButton* saveDefaultButton;  // 1303
  QPushButton* saveAsButton;       // 1030
  QPushButton* exitButton;         // 1

 private:
  void ReadControls();
  void RefreshControls();
  void CorrectTypedValues();
  void OnCatalogRadio(int catalog);
  void OnListRadio();
  void OnPlateRadio(int index);
  void OnPassBandChanged(int index);
  void OnOrientationChanged(int index);
  void OnPickProgram(int row);
  void SelectPassBand(const std::string& letter);
  void EnableForcedEdits();
  void ShowShiftLimit(bool clamped);

  SettingsRecord& record_;
  std::string startFolder_;
};

// The "Setup" command of the application.
void OnSetup();

// The "Setup" command in the File ("Settings"), View and Utility menus; the
// Utility item is the command's registered action.
void AddSetupMenuItems(QMenu* file, QMenu* view, QAction* setup);

}  // namespace velmora::app
