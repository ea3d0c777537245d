// TextToolDialog: "Place text to image". Edits a copy of the text tool's settings:
// the text, its font and colour, the alignment, antialiasing and an optional
// background box with colour, opacity and corner radius.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>

#include "app/ui/window/application.h"
#include "platform/qt/icon_button.h"

namespace velmora::app {

inline constexpr int kTextToolMaxCharacters = 4095;
inline constexpr const char* kTextCutText =
    "Text too long: only the first 4095 characters are kept ";

class TextToolDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TextToolDialog(QWidget* parent = nullptr);

  TextToolSettings textInfo;

  int exec() override;
  void OnInitDialog();
  void OnFont();
  void OnTextColour();
  void OnBackgroundColour();
  void OnBackgroundChecked();
  void OnOpacityMoved(int position);
  void OnRadiusMoved(int position);
  void OnOk();

  QPlainTextEdit* textEdit;                      // 1000
  platform::IconButton* fontButton;              // 3
  platform::IconButton* textColourButton;        // 1021
  platform::IconButton* backgroundColourButton;  // 1022
  platform::IconButton* okButton;                // 1
  platform::IconButton* cancelButton;            // 2
  QCheckBox* backgroundCheck;                    // 1002
  QCheckBox* antialiasCheck;                     // 1038
  QSlider* opacitySlider;                        // 1023
  QSlider* radiusSlider;                         // 1024
  QLabel* opacityText;                           // 1025
  QLabel* radiusText;                            // 1026
  QRadioButton* centredRadio;                    // 1003
  QRadioButton* leftRadio;                       // 1004
  QRadioButton* rightRadio;                      // 1005

 private:
  void ApplyEditFont();
};

// The text tool's command: the dialog on a copy of the settings; with OK the
// copy replaces them. True on OK.
bool RunTextToolDialog(TextToolSettings& settings, QWidget* parent = nullptr);

}  // namespace velmora::app
