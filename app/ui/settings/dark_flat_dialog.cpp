/*
 * Lets the user pick master dark and flat files and the three calibration switches, then stores
 * them in the application and reloads the masters. Application::OnDarkAndFlat copies the
 * application's current settings into a DarkFlatChoice and shows it with SetChoice. On OK it reads
 * the choice back with Choice and hands it to SetDarkAndFlat; Cancel leaves everything untouched.
 * The browse buttons fill a path and tick its box, while ticking a box whose path is too short is
 * undone at once.
 */
#include "app/ui/settings/dark_flat_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/ui/window/application.h"
#include "app/ui/window/main_window.h"
#include "platform/qt/trailing_line_breaks.h"

namespace velmora::app {
namespace {

// File filter handed unchanged to the application's file prompt whenever a master is browsed for.
constexpr const char* kMasterFilter =
    "file fits (*.fit, *.fits, *.fts, *.obf) |*.fit;*.fits;*.fts;*.obf| All files (*.*)|*.*|";

}  // namespace

DarkFlatDialog::DarkFlatDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Preprocessing  - Default Dark & Flat Frames ");
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Flat Frame", this), 0, 0);
  flat_ = new QLineEdit(this);
  flat_->setMinimumWidth(400);
  auto* flatBrowse = new QPushButton("...", this);
  applyFlat_ = new QCheckBox(this);
  grid->addWidget(flat_, 1, 0);
  grid->addWidget(flatBrowse, 1, 1);
  grid->addWidget(applyFlat_, 1, 2);
  grid->addWidget(new QLabel("Dark Frame", this), 2, 0);
  dark_ = new QLineEdit(this);
  auto* darkBrowse = new QPushButton("...", this);
  applyDark_ = new QCheckBox(this);
  grid->addWidget(dark_, 3, 0);
  grid->addWidget(darkBrowse, 3, 1);
  grid->addWidget(applyDark_, 3, 2);
  grid->addWidget(new QLabel("Delete Hot pixels", this), 4, 1, Qt::AlignRight);
  cleanHotPixels_ = new QCheckBox(this);
  for (QLineEdit* path : {flat_, dark_}) platform::DropTrailingLineBreaks(path);
  grid->addWidget(cleanHotPixels_, 4, 2);
  grid->addWidget(
      new QLabel("Dark and flat frames will be applied only to images loaded from now on", this), 5,
      0);
  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  grid->addWidget(ok, 5, 1, 1, 2);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(darkBrowse, &QPushButton::clicked, this, &DarkFlatDialog::OnDarkBrowse);
  connect(flatBrowse, &QPushButton::clicked, this, &DarkFlatDialog::OnFlatBrowse);
  connect(applyDark_, &QCheckBox::clicked, this, &DarkFlatDialog::OnApplyDark);
  connect(applyFlat_, &QCheckBox::clicked, this, &DarkFlatDialog::OnApplyFlat);
}

void DarkFlatDialog::SetChoice(const DarkFlatChoice& c) {
  dark_->setText(QString::fromStdString(c.darkPath));
  flat_->setText(QString::fromStdString(c.flatPath));
  // Only the value 1 ticks a box; any other value, such as 2, shows unticked, and Choice then
  // reads it back as 0.
  applyDark_->setChecked(c.applyDark == 1);
  applyFlat_->setChecked(c.applyFlat == 1);
  cleanHotPixels_->setChecked(c.cleanHotPixels == 1);
}

DarkFlatChoice DarkFlatDialog::Choice() const {
  DarkFlatChoice c;
  c.darkPath = dark_->text().toStdString();
  c.flatPath = flat_->text().toStdString();
  c.applyDark = applyDark_->isChecked() ? 1 : 0;
  c.applyFlat = applyFlat_->isChecked() ? 1 : 0;
  c.cleanHotPixels = cleanHotPixels_->isChecked() ? 1 : 0;
  return c;
}

void DarkFlatDialog::Browse(QLineEdit* edit, QCheckBox* box) {
  std::vector<std::string> names;
  // names.front() is read only after exactly one name came back, so the vector is never empty on
  // the next line.
  if (Application::instance()->PromptForFileNames(names, kMasterFilter, 1) != 1) return;
  edit->setText(QString::fromStdString(names.front()));
  box->setChecked(true);
}

void DarkFlatDialog::CheckPath(QLineEdit* edit, QCheckBox* box) {
  // QCheckBox::clicked arrives after the box has already toggled, so ticking with a path such as
  // "C:" (2 characters) is undone at once; this check never ticks a box, and unticking always
  // stands.
  if (edit->text().size() < 3) box->setChecked(false);
}

void DarkFlatDialog::OnDarkBrowse() { Browse(dark_, applyDark_); }
void DarkFlatDialog::OnFlatBrowse() { Browse(flat_, applyFlat_); }
void DarkFlatDialog::OnApplyDark() { CheckPath(dark_, applyDark_); }
void DarkFlatDialog::OnApplyFlat() { CheckPath(flat_, applyFlat_); }

// The application's command: the dialog, then the masters are read again.
void Application::OnDarkAndFlat() {
  DarkFlatChoice choice;  // automatic processing switches calibration off
  // With automatic processing the dialog is not shown and the default choice, with empty paths and
  // every switch 0, is applied.
  if (!automaticProcessing) {
    DarkFlatDialog dialog(mainWindow());
    DarkFlatChoice current;
    current.darkPath = darkPath;
    current.flatPath = flatPath;
    current.applyDark = applyDark;
    current.applyFlat = applyFlat;
    current.cleanHotPixels = cleanHotPixels;
    dialog.SetChoice(current);
    // Cancel returns before SetDarkAndFlat, so the stored paths, switches and loaded masters stay
    // as they were.
    if (dialog.exec() != QDialog::Accepted) return;
    choice = dialog.Choice();
  }
  SetDarkAndFlat(choice.darkPath, choice.flatPath, choice.applyDark, choice.applyFlat,
                 choice.cleanHotPixels);
}

void Application::SetDarkAndFlat(const std::string& dark, const std::string& flat, int useDark,
                                 int useFlat, int cleanHot) {
  darkPath = dark;
  flatPath = flat;
  applyDark = useDark;
  applyFlat = useFlat;
  cleanHotPixels = cleanHot;
  // Both masters are freed first, so a switch turned off leaves no master from an earlier choice
  // in memory.
  masterDark.FreeBuffers();
  masterFlat.FreeBuffers();
  // A failed load frees the partly read master and turns its switch off, so after this call
  // applyDark is 1 only when masterDark was read from darkPath; the flat below follows the same
  // rule.
  if (applyDark == 1 && !masterDark.LoadFits(darkPath)) {
    masterDark.FreeBuffers();
    applyDark = 0;
  }
  if (applyFlat == 1 && !masterFlat.LoadFits(flatPath)) {
    masterFlat.FreeBuffers();
    applyFlat = 0;
  }
}

}  // namespace velmora::app
