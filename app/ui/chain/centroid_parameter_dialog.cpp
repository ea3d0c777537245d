#include "app/ui/chain/centroid_parameter_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/ui/controls/dialog_fields.h"
#include "app/ui/controls/named_controls.h"
#include "platform/message_service.h"

namespace velmora::app {
CentroidParameterDialog::CentroidParameterDialog(CentroidSetup& setup, QWidget* parent)
    : QDialog(parent), setup_(setup) {
  setObjectName("centroidParameterDialog");
  setWindowTitle("Centroid Parameter (internal use only) ");
  struct Field {
    const char* label;
    const char* name;
  };
  static const Field kFields[CentroidSetup::kCount] = {
      {"Verbose mode", "verboseEdit"},
      {"Sky annulus inner radius", "innerSkyRadiusEdit"},
      {"Sky annulus outer radius", "outerSkyRadiusEdit"},
      {"Default gain", "gainEdit"},
      {"Wraparound threshold", "wraparoundEdit"},
      {"SNR threshold", "snrThresholdEdit"},
      {"Automatic rejection threshold on trail  L, W, A", "rejectionThresholdEdit"},
      {"Minimum aperture size (tenths of a pixel)", "minimumApertureEdit"},
      {"Maximum aperture size (tenths of a pixel)", "maximumApertureEdit"},
      {"Aperture step size (tenths of a pixel)", "apertureStepEdit"}};
  auto* grid = new QGridLayout(this);
  for (size_t i = 0; i < CentroidSetup::kCount; ++i) {
    const int row = static_cast<int>(i);
    grid->addWidget(new QLabel(kFields[i].label, this), row, 0);
    auto* edit = MakeAlignedEdit(this, kFields[i].name, Qt::AlignRight);
    grid->addWidget(edit, row, 1);
    edits_[i] = edit;
  }
  edits_[0]->setReadOnly(true);
  auto* toggle = MakeButton(this, "toggleVerboseButton", "<..>");
  grid->addWidget(toggle, 0, 2);
  ok_ = MakeButton(this, "okButton", "OK");
  ok_->setDefault(true);
  auto* abort = MakeButton(this, "abortButton", "Abort");
  auto* reset = MakeButton(this, "resetButton", "Reset  Standard Parameters");
  auto* save = MakeButton(this, "saveDefaultButton", "Save current parameters as Default");
  const int last = static_cast<int>(CentroidSetup::kCount);
  grid->addWidget(reset, last, 0);
  grid->addWidget(save, last + 1, 0);
  grid->addWidget(ok_, last, 1);
  grid->addWidget(abort, last + 1, 1);
  connect(ok_, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(abort, &QPushButton::clicked, this, &QDialog::reject);
  connect(reset, &QPushButton::clicked, this, [this] { OnResetStandard(); });
  connect(toggle, &QPushButton::clicked, this, [this] { OnToggleVerbose(); });
  connect(save, &QPushButton::clicked, this, [this] { OnSaveAsDefault(); });
}

int CentroidParameterDialog::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CentroidParameterDialog::OnInitDialog() {
  LoadCentroidSetup(setup_);
  texts = setup_.texts;
  Show();
  if (processMode == 1) ok_->setText("Save and Process");
}

void CentroidParameterDialog::Show() {
  for (size_t i = 0; i < CentroidSetup::kCount; ++i) edits_[i]->setText(Q(texts[i]));
}

void CentroidParameterDialog::Read() {
  for (size_t i = 0; i < CentroidSetup::kCount; ++i) texts[i] = edits_[i]->text().toStdString();
}

void CentroidParameterDialog::OnResetStandard() {
  SetDefaultCentroidSetup(setup_);
  SaveCentroidSetup(setup_);
  texts = setup_.texts;
  Show();
}

void CentroidParameterDialog::OnToggleVerbose() {
  Read();
  texts[0] = texts[0] == ".FALSE." ? ".TRUE." : ".FALSE.";
  Show();
}

bool CentroidParameterDialog::OnSaveAsDefault() {
  Read();
  setup_.texts = texts;
  if (SaveCentroidSetup(setup_)) return true;
  platform::ShowMessage("error updated ??");
  return false;
}

void CentroidParameterDialog::OnOK() {
  OnSaveAsDefault();
  accept();
}

}  // namespace velmora::app
