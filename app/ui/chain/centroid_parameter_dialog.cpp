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
  static const char* const kNames[CentroidSetup::kCount] = {
      "verboseEdit",         "innerSkyRadiusEdit", "outerSkyRadiusEdit",     "gainEdit",
      "wraparoundEdit",      "snrThresholdEdit",   "rejectionThresholdEdit", "minimumApertureEdit",
      "maximumApertureEdit", "apertureStepEdit"};
  auto* grid = new QGridLayout(this);
  for (size_t i = 0; i < CentroidSetup::kCount; ++i) {
    const int row = static_cast<int>(i);
    grid->addWidget(new QLabel(Q(std::string(kCentroidLabels[i])), this), row, 0);
    auto* edit = MakeAlignedEdit(this, kNames[i], Qt::AlignRight);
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

bool CentroidParameterDialog::Acceptable() {
  Read();
  CentroidSetup shown;
  shown.texts = texts;
  int field = 0;
  const std::string problem = CentroidSetupProblem(shown, &field);
  if (problem.empty()) return true;
  // Spotwell would stop on the file: nothing is written, the value is shown
  // for correction.
  platform::ShowMessage(problem);
  edits_[static_cast<size_t>(field)]->setFocus();
  edits_[static_cast<size_t>(field)]->selectAll();
  return false;
}

bool CentroidParameterDialog::SaveShown() {
  setup_.texts = texts;
  if (SaveCentroidSetup(setup_)) return true;
  platform::ShowMessage("error updated ??");
  return false;
}

bool CentroidParameterDialog::OnSaveAsDefault() { return Acceptable() && SaveShown(); }

void CentroidParameterDialog::OnOK() {
  if (!Acceptable()) return;
  SaveShown();
  accept();
}

}  // namespace velmora::app
