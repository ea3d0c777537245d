/*
 * Builds the run options dialog and keeps its public fields and its controls in step. The order
 * and scope radio buttons are not auto-exclusive: a click sets plateOrder (1 to 3) or scope (0
 * current, 1 all), and ShowChoices re-checks every button from those fields, then reads the other
 * controls back. exec calls OnInitDialog first, which fills the controls from the fields, picks
 * the scope and order, and fills the notes list. OK reads the controls before accepting; Options
 * copies the fields out.
 */
#include "app/ui/chain/run_options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include "app/ui/chain/centroid_parameter_dialog.h"
#include "app/ui/controls/dialog_fields.h"
#include "app/ui/controls/named_controls.h"

namespace velmora::app {

RunOptionsDialog::RunOptionsDialog(char defaultPlateOrder, CentroidSetup& setup, QWidget* parent)
    : QDialog(parent), defaultPlateOrder_(defaultPlateOrder), setup_(setup) {
  setObjectName("runOptionsDialog");
  setWindowTitle("Centroid and Astrometry cueent image");
  auto* grid = new QGridLayout(this);
  auto* group = new QGroupBox("Centroid Parameter", this);
  auto* groupGrid = new QGridLayout(group);
  const char* orderTexts[3] = {"Linear Astrometric Solution", "Quadratic Astrometric Solution",
                               "Cubic Astrometric Solution"};
  const char* orderNames[3] = {"linearOrderRadio", "quadraticOrderRadio", "cubicOrderRadio"};
  for (int i = 0; i < 3; ++i) {
    groupGrid->addWidget(new QLabel(orderTexts[i], group), i, 0);
    groupGrid->addWidget(new QLabel(QString("(%1)").arg(i + 1), group), i, 1);
    // order_[i] stands for plate order i + 1, so order_[0] is linear.
    order_[i] = Named(new QRadioButton(group), orderNames[i]);
    // The dialog sets every check mark itself, so order and scope stay two
    // independent choices.
    order_[i]->setAutoExclusive(false);
    groupGrid->addWidget(order_[i], i, 2);
    connect(order_[i], &QRadioButton::clicked, this, [this, i] {
      plateOrder = i + 1;
      ShowChoices();
    });
  }
  centroidButton_ = MakeButton(group, "centroidParameterButton", "Edit Centroid Parameter");
  groupGrid->addWidget(centroidButton_, 3, 0, 1, 3);
  // The centroid dialog edits the caller's setup_ in place and runs modally.
  connect(centroidButton_, &QPushButton::clicked, this, [this] {
    CentroidParameterDialog setupDialog(setup_);
    setupDialog.exec();
  });
  // The group spans rows 0 to 4 of column 0.
  grid->addWidget(group, 0, 0, 5, 1);

  const char* scopeTexts[2] = {"Only Current Image", "Apply To All Images"};
  const char* scopeNames[2] = {"currentImageRadio", "allImagesRadio"};
  for (int i = 0; i < 2; ++i) {
    auto* label = new QLabel(scopeTexts[i], this);
    if (i == 1) label->setObjectName("allImagesLabel");
    grid->addWidget(label, i, 1);
    scope_[i] = Named(new QRadioButton(this), scopeNames[i]);
    scope_[i]->setAutoExclusive(false);
    grid->addWidget(scope_[i], i, 2);
    connect(scope_[i], &QRadioButton::clicked, this, [this, i] {
      scope = i;
      ShowChoices();
    });
  }
  grid->addWidget(new QLabel("Higth Precision Output Format", this), 2, 1);
  highPrecision_ = Named(new QCheckBox(this), "highPrecisionCheck");
  grid->addWidget(highPrecision_, 2, 2);
  // Created hidden and left out of the grid; the check box's state still passes through
  // WriteControls and ReadControls into cometaryBest.
  auto* cometaryLabel = new QLabel("Cometary Best Misure", this);
  cometaryLabel->setVisible(false);
  cometary_ = Named(new QCheckBox(this), "cometaryCheck");
  cometary_->setVisible(false);
  grid->addWidget(new QLabel("Observatory Code", this), 3, 1);
  observatory_ = MakeEdit(this, "observatoryEdit");
  grid->addWidget(observatory_, 3, 2);
  // textEdited fires only on typing, not on setText, so WriteControls never triggers this read.
  connect(observatory_, &QLineEdit::textEdited, this, [this] { ReadControls(); });

  grid->addWidget(new QLabel("Observation Notes", this), 5, 0);
  notes_ = Named(new QComboBox(this), "observationNotesList");
  notes_->setEditable(true);
  notes_->setInsertPolicy(QComboBox::NoInsert);
  grid->addWidget(notes_, 5, 1);
  // With NoInsert, typed text adds no item, so an index always names one of the listed lines.
  connect(notes_, &QComboBox::currentIndexChanged, this, [this](int index) {
    ReadControls();
    // The index is -1 while the list is empty.
    if (index >= 0 && index < notes_->count()) {
      const QString line = notes_->itemText(index);
      // noteChar is the first character of the chosen line.
      if (!line.isEmpty()) noteChar = line.at(0).toLatin1();
    }
  });

  auto* exit = MakeButton(this, "exitButton", "Exit");
  auto* ok = MakeButton(this, "okButton", "OK");
  // Enter presses OK.
  ok->setDefault(true);
  grid->addWidget(exit, 4, 3);
  grid->addWidget(ok, 5, 3);
  // Reject does not undo fields that edits have already read from the controls.
  connect(exit, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
}

int RunOptionsDialog::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void RunOptionsDialog::WriteControls() {
  observatory_->setText(Q(observatoryCode));
  highPrecision_->setChecked(highPrecision != 0);
  cometary_->setChecked(cometaryBest != 0);
}

void RunOptionsDialog::ReadControls() {
  observatoryCode = observatory_->text().toStdString();
  highPrecision = highPrecision_->isChecked() ? 1 : 0;
  cometaryBest = cometary_->isChecked() ? 1 : 0;
}

void RunOptionsDialog::ShowChoices() {
  // Any nonzero scope shows as "Apply To All Images".
  for (int i = 0; i < 3; ++i) order_[i]->setChecked(plateOrder == i + 1);
  scope_[0]->setChecked(scope == 0);
  scope_[1]->setChecked(scope != 0);
  // The trailing read keeps the fields in step with the check box and the edit.
  ReadControls();
}

void RunOptionsDialog::OnInitDialog() {
  // Written first because ShowChoices ends in ReadControls, which would otherwise replace the
  // caller's field values with the empty controls.
  WriteControls();
  scope = 1;
  // '2' gives 2, '3' gives 3, any other character gives 1.
  plateOrder = defaultPlateOrder_ == '2' ? 2 : defaultPlateOrder_ == '3' ? 3 : 1;
  ShowChoices();
  LoadCentroidSetup(setup_);
  WriteControls();
  centroidButton_->setEnabled(centroidEditEnabled != 0);
  {
    // Blocked so that clearing and refilling do not run the index handler; noteChar is set
    // explicitly instead.
    const QSignalBlocker block(notes_);
    notes_->clear();
    for (const char* line : kObservationNotes) notes_->addItem(line);
    const int line =
        notePreset == kTrailedImageNote || notePreset == kStackedImageNote ? notePreset : 0;
    noteChar = kObservationNotes[static_cast<size_t>(line)][0];
    notes_->setCurrentIndex(line);
  }
  // Only the value 1 locks: the current-image choice is shown and both scope buttons are disabled.
  if (scopeLocked == 1) {
    scope_[0]->setChecked(true);
    scope_[1]->setChecked(false);
    scope_[0]->setEnabled(false);
    scope_[1]->setEnabled(false);
  }
}

void RunOptionsDialog::OnOK() {
  // The check boxes have no change handler, so their state is read here before accepting.
  ReadControls();
  accept();
}

RunOptions RunOptionsDialog::Options() const {
  RunOptions options;
  options.plateOrder = plateOrder;
  options.scope = scope;
  options.observatoryCode = observatoryCode;
  options.highPrecision = highPrecision;
  options.cometaryBest = cometaryBest;
  options.noteChar = noteChar;
  return options;
}

}  // namespace velmora::app
