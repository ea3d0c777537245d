/*
 * Runs the "Place text to image" dialog over textInfo, a copy of the text tool's settings. exec
 * first calls OnInitDialog to load every control from textInfo. After that, each control's handler
 * writes its change straight back into textInfo, and ApplyEditFont mirrors the font and colours
 * into the text field so the user sees them. OnOk takes the typed text, cut to the length limit,
 * and accepts. RunTextToolDialog copies the settings in and copies them back only on OK. Colours
 * are kept as unsigned values in 0x00BBGGRR layout and converted only at the pickers and the
 * palette.
 */
#include "app/ui/settings/text_tool_dialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/message_service.h"

namespace velmora::app {
namespace {

// autoDefault is turned off so that a button does not become the Enter target just because it has
// focus. Only OK, made default later, answers Enter.
platform::IconButton* MakeIconButton(QWidget* parent, const char* name, const char* text,
                                     QStyle::StandardPixmap icon) {
  auto* button = new platform::IconButton(text, parent);
  button->setObjectName(name);
  button->SetIcon(parent->style()->standardIcon(icon));
  button->setAutoDefault(false);
  return button;
}

// COLORREF (0x00BBGGRR) and the pickers' colour.
platform::Rgb ToRgb(unsigned colour) {
  // The low byte is red. For example, 0x00336699 gives red 0x99, green 0x66 and blue 0x33.
  return {static_cast<unsigned char>(colour & 0xFF),
          static_cast<unsigned char>((colour >> 8) & 0xFF),
          static_cast<unsigned char>((colour >> 16) & 0xFF)};
}
// The inverse of ToRgb, with the top byte left zero: red 0x99, green 0x66 and blue 0x33 give
// 0x00336699.
unsigned ToColorRef(const platform::Rgb& rgb) {
  return rgb.red | (static_cast<unsigned>(rgb.green) << 8) |
         (static_cast<unsigned>(rgb.blue) << 16);
}
QColor ToQColor(unsigned colour) {
  const platform::Rgb rgb = ToRgb(colour);
  return QColor(rgb.red, rgb.green, rgb.blue);
}

// Only the look is set here; the ranges and steps are set in OnInitDialog.
QSlider* MakeTickedSlider(QWidget* parent, const char* name) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setObjectName(name);
  slider->setTickPosition(QSlider::TicksBothSides);
  return slider;
}

}  // namespace

// Only builds and wires the controls. Their values come from textInfo in OnInitDialog, because the
// caller fills textInfo after construction.
TextToolDialog::TextToolDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Place text to image");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Text to place:"));
  textEdit = new QPlainTextEdit(this);
  textEdit->setObjectName("textEdit");
  layout->addWidget(textEdit, 1);
  auto* fontRow = new QHBoxLayout;
  fontButton = MakeIconButton(this, "fontButton", "Font", QStyle::SP_FileDialogDetailedView);
  textColourButton =
      MakeIconButton(this, "textColourButton", "Color...", QStyle::SP_DialogResetButton);
  fontRow->addWidget(fontButton);
  fontRow->addWidget(textColourButton);
  layout->addLayout(fontRow);

  auto* background = new QGroupBox("Background", this);
  auto* backgroundGrid = new QGridLayout(background);
  backgroundCheck = new QCheckBox("Text has background", background);
  backgroundCheck->setObjectName("backgroundCheck");
  backgroundColourButton = MakeIconButton(background, "backgroundColourButton", "Color...",
                                          QStyle::SP_DialogResetButton);
  opacitySlider = MakeTickedSlider(background, "opacitySlider");
  radiusSlider = MakeTickedSlider(background, "radiusSlider");
  opacityText = new QLabel("0%", background);
  opacityText->setObjectName("opacityText");
  radiusText = new QLabel("0%", background);
  radiusText->setObjectName("radiusText");
  backgroundGrid->addWidget(backgroundCheck, 0, 0);
  backgroundGrid->addWidget(backgroundColourButton, 0, 1);
  backgroundGrid->addWidget(new QLabel("Opacity:"), 1, 0);
  backgroundGrid->addWidget(opacitySlider, 1, 1);
  backgroundGrid->addWidget(opacityText, 1, 2);
  backgroundGrid->addWidget(new QLabel("Round radius:"), 2, 0);
  backgroundGrid->addWidget(radiusSlider, 2, 1);
  backgroundGrid->addWidget(radiusText, 2, 2);
  layout->addWidget(background);

  auto* alignment = new QGroupBox("Alignment", this);
  auto* alignmentRow = new QHBoxLayout(alignment);
  centredRadio = new QRadioButton("centered", alignment);
  centredRadio->setObjectName("centredRadio");
  leftRadio = new QRadioButton("to left", alignment);
  leftRadio->setObjectName("leftRadio");
  rightRadio = new QRadioButton("to right", alignment);
  rightRadio->setObjectName("rightRadio");
  for (QRadioButton* radio : {centredRadio, leftRadio, rightRadio}) alignmentRow->addWidget(radio);
  layout->addWidget(alignment);
  antialiasCheck = new QCheckBox("Antialias", this);
  antialiasCheck->setObjectName("antialiasCheck");
  layout->addWidget(antialiasCheck);

  auto* buttons = new QHBoxLayout;
  okButton = MakeIconButton(this, "okButton", "OK", QStyle::SP_DialogOkButton);
  okButton->setDefault(true);
  cancelButton = MakeIconButton(this, "cancelButton", "Cancel", QStyle::SP_DialogCancelButton);
  buttons->addStretch();
  buttons->addWidget(okButton);
  buttons->addWidget(cancelButton);
  layout->addLayout(buttons);

  connect(fontButton, &QPushButton::clicked, this, &TextToolDialog::OnFont);
  connect(textColourButton, &QPushButton::clicked, this, &TextToolDialog::OnTextColour);
  connect(backgroundColourButton, &QPushButton::clicked, this, &TextToolDialog::OnBackgroundColour);
  connect(backgroundCheck, &QCheckBox::clicked, this, &TextToolDialog::OnBackgroundChecked);
  connect(antialiasCheck, &QCheckBox::clicked, this,
          [this] { textInfo.antialias = antialiasCheck->isChecked() ? 1 : 0; });
  // Alignment codes: 0 is left, 1 is centred and 2 is right, the same codes the switch in
  // OnInitDialog reads.
  connect(centredRadio, &QRadioButton::clicked, this, [this] { textInfo.alignment = 1; });
  connect(leftRadio, &QRadioButton::clicked, this, [this] { textInfo.alignment = 0; });
  connect(rightRadio, &QRadioButton::clicked, this, [this] { textInfo.alignment = 2; });
  // valueChanged is also emitted for setValue and for clamping by setRange, which is why
  // OnInitDialog blocks these signals while it loads the sliders.
  connect(opacitySlider, &QSlider::valueChanged, this, &TextToolDialog::OnOpacityMoved);
  connect(radiusSlider, &QSlider::valueChanged, this, &TextToolDialog::OnRadiusMoved);
  connect(okButton, &QPushButton::clicked, this, &TextToolDialog::OnOk);
  connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// OnInitDialog must run before the event loop so that the controls show the textInfo the caller
// has just set.
int TextToolDialog::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void TextToolDialog::OnInitDialog() {
  backgroundCheck->setChecked(textInfo.opaque != 0);
  antialiasCheck->setChecked(textInfo.antialias != 0);
  ApplyEditFont();
  textEdit->setPlainText(textInfo.text);
  textEdit->selectAll();
  // Any code other than 0 or 2 shows "centered", but textInfo.alignment itself keeps its value
  // until a radio button is clicked.
  switch (textInfo.alignment) {
    case 0:
      leftRadio->setChecked(true);
      break;
    case 2:
      rightRadio->setChecked(true);
      break;
    default:
      centredRadio->setChecked(true);
      break;
  }
  {
    // With signals blocked, loading the sliders cannot call the move handlers and overwrite
    // textInfo. For example, a roundRadius of 60 stays 60 even though the 0..50 slider shows 50.
    const QSignalBlocker quietOpacity(opacitySlider), quietRadius(radiusSlider);
    opacitySlider->setTickInterval(5);
    opacitySlider->setSingleStep(10);
    opacitySlider->setPageStep(20);
    opacitySlider->setRange(0, 100);
    opacitySlider->setValue(static_cast<int>(textInfo.opacity * 100));
    radiusSlider->setTickInterval(5);
    radiusSlider->setSingleStep(5);
    radiusSlider->setPageStep(10);
    radiusSlider->setRange(0, 50);
    radiusSlider->setValue(textInfo.roundRadius);
  }
  // The labels are written from textInfo itself, not from the slider positions.
  opacityText->setText(QString::asprintf("%.0f%%", textInfo.opacity * 100.0));
  radiusText->setText(QString::asprintf("%d%%", textInfo.roundRadius));
  // Applies the checkbox's state to textInfo.opaque and enables or disables the background
  // controls to match.
  OnBackgroundChecked();
}

void TextToolDialog::ApplyEditFont() {
  QFont font(textInfo.faceName);
  // A size of 0 or less keeps the default size of the QFont built from the family name.
  if (textInfo.pointSize > 0) font.setPointSize(textInfo.pointSize);
  // Weights from 600 upward are shown bold.
  font.setBold(textInfo.weight >= 600);
  font.setItalic(textInfo.italic != 0);
  font.setUnderline(textInfo.underline != 0);
  textEdit->setFont(font);
  // The field shows the text in its colours.
  QPalette colours = textEdit->palette();
  colours.setColor(QPalette::Text, ToQColor(textInfo.foreground));
  colours.setColor(QPalette::Base, ToQColor(textInfo.background));
  textEdit->setPalette(colours);
}

void TextToolDialog::OnFont() {
  platform::FontChoice initial;
  initial.family = textInfo.faceName.toStdString();
  // When no size is stored, the picker starts from the size the field is currently showing.
  initial.pointSize = textInfo.pointSize > 0 ? textInfo.pointSize : textEdit->font().pointSize();
  initial.bold = textInfo.weight >= 600;
  initial.italic = textInfo.italic != 0;
  if (std::optional<platform::FontChoice> chosen = platform::Messages().PickFont(initial)) {
    // Only the font is taken; the text colour stays as it was.
    textInfo.faceName = QString::fromStdString(chosen->family);
    textInfo.pointSize = chosen->pointSize;
    // Only bold or not survives the picker, so any chosen weight is stored as either 700 or 400.
    textInfo.weight = chosen->bold ? 700 : 400;
    textInfo.italic = chosen->italic ? 1 : 0;
    ApplyEditFont();
  }
}

void TextToolDialog::OnTextColour() {
  // A cancelled picker returns nothing, and the colour stays as it was.
  if (std::optional<platform::Rgb> chosen =
          platform::Messages().PickColor(ToRgb(textInfo.foreground))) {
    textInfo.foreground = ToColorRef(*chosen);
    ApplyEditFont();
  }
}

void TextToolDialog::OnBackgroundColour() {
  if (std::optional<platform::Rgb> chosen =
          platform::Messages().PickColor(ToRgb(textInfo.background))) {
    textInfo.background = ToColorRef(*chosen);
    ApplyEditFont();
  }
}

void TextToolDialog::OnBackgroundChecked() {
  const bool on = backgroundCheck->isChecked();
  textInfo.opaque = on ? 1 : 0;
  // The colour button, both sliders and both labels follow the checkbox together.
  for (QWidget* control : std::initializer_list<QWidget*>{backgroundColourButton, opacitySlider,
                                                          radiusSlider, opacityText, radiusText}) {
    control->setEnabled(on);
  }
}

void TextToolDialog::OnOpacityMoved(int position) {
  // The slider runs 0..100 and is stored as a fraction: position 37 gives 0.37 and the label
  // "37%".
  textInfo.opacity = static_cast<float>(position * 0.01);
  opacityText->setText(QString::asprintf("%.0f%%", textInfo.opacity * 100.0));
  opacityText->repaint();
}

void TextToolDialog::OnRadiusMoved(int position) {
  // The radius is stored as the slider position itself, 0..50, and shown with a percent sign.
  textInfo.roundRadius = position;
  radiusText->setText(QString::asprintf("%d%%", textInfo.roundRadius));
  radiusText->repaint();
}

void TextToolDialog::OnOk() {
  QString text = textEdit->toPlainText();
  // size() counts UTF-16 code units, so the limit is 4095 units, not 4095 characters.
  if (text.size() > kTextToolMaxCharacters) {
    text.truncate(kTextToolMaxCharacters);
    // Never half of a character that takes two code units.
    if (text.back().isHighSurrogate()) text.chop(1);
    platform::ShowMessage(kTextCutText);
  }
  textInfo.text = text;
  // The checkboxes are read again here, so textInfo matches them at accept.
  textInfo.opaque = backgroundCheck->isChecked() ? 1 : 0;
  textInfo.antialias = antialiasCheck->isChecked() ? 1 : 0;
  accept();
}

// The caller's settings are left untouched unless OK is pressed.
bool RunTextToolDialog(TextToolSettings& settings, QWidget* parent) {
  TextToolDialog dialog(parent);
  dialog.textInfo = settings;
  if (dialog.exec() != QDialog::Accepted) return false;
  settings = dialog.textInfo;
  return true;
}

}  // namespace velmora::app
