/*
 * Builds the object editor dialog and a read-only catalogue star dialog. The editor is filled with
 * SetFields, run modally and read back with Fields. Each of its three action buttons records an
 * outcome and accepts, while Abort rejects. CurrentObjectEditor holds the single function the
 * document calls to run the editor, so a test can replace it. By default it shows Dlg_obj and
 * turns a rejected dialog into Abort.
 */
#include "app/ui/object_dialogs.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::app {

Dlg_obj::Dlg_obj(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Object Editor Parameter");
  auto* form = new QFormLayout;
  name_ = new QLineEdit(this);
  form->addRow("Object Name", name_);
  primary_ = new QCheckBox(" Primary Object", this);
  form->addRow(primary_);
  // Every number is a two-decimal spin box with its own range: angle within -360..360, length and
  // width never negative.
  auto spin = [&](const char* label, double lo, double hi) {
    auto* box = new QDoubleSpinBox(this);
    box->setRange(lo, hi);
    box->setDecimals(2);
    form->addRow(label, box);
    return box;
  };
  x_ = spin("X", -100000, 100000);
  y_ = spin("Y", -100000, 100000);
  length_ = spin("Length", 0, 100000);
  width_ = spin("Width", 0, 100000);
  angle_ = spin("Angle", -360, 360);
  auto* buttons = new QHBoxLayout;
  auto* add = new QPushButton("Add / Modify", this);
  auto* remove = new QPushButton("Delete Object", this);
  auto* profile = new QPushButton("Create  cvs file", this);
  auto* abort = new QPushButton("Abort", this);
  for (QPushButton* b : {add, remove, profile, abort}) buttons->addWidget(b);
  add->setDefault(true);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  connect(add, &QPushButton::clicked, this, [this] { Close(ObjectEditOutcome::AddModify); });
  connect(remove, &QPushButton::clicked, this, [this] { Close(ObjectEditOutcome::Delete); });
  connect(profile, &QPushButton::clicked, this, [this] { Close(ObjectEditOutcome::ProfileFile); });
  connect(abort, &QPushButton::clicked, this, &QDialog::reject);
  // clicked fires after the toggle has happened, so a click that unchecks a locked box is undone
  // at once.
  connect(primary_, &QCheckBox::clicked, this, [this] {
    // The lock keeps the first object primary.
    if (locked_) primary_->setChecked(true);
  });
}

void Dlg_obj::SetFields(const ObjectEditFields& f) {
  name_->setText(f.name);
  primary_->setChecked(f.primary != 0);
  locked_ = f.primaryLocked;
  x_->setValue(f.x);
  y_->setValue(f.y);
  length_->setValue(f.length);
  width_->setValue(f.width);
  angle_->setValue(f.angle);
}

ObjectEditFields Dlg_obj::Fields() const {
  ObjectEditFields f;
  f.name = name_->text();
  f.primary = primary_->isChecked() ? 1 : 0;
  f.primaryLocked = locked_;
  f.x = x_->value();
  f.y = y_->value();
  f.length = length_->value();
  f.width = width_->value();
  f.angle = angle_->value();
  return f;
}

void Dlg_obj::OnPrimaryObject() {
  // Any nonzero locked_ blocks the toggle.
  if (locked_ == 0) primary_->setChecked(!primary_->isChecked());
}

void Dlg_obj::Close(ObjectEditOutcome outcome) {
  outcome_ = outcome;
  // Equal width and length zero the length and angle, except on Delete. For example, width 5 and
  // length 5 come back as width 5, length 0, angle 0.
  if (outcome != ObjectEditOutcome::Delete && width_->value() == length_->value()) {
    length_->setValue(0);
    angle_->setValue(0);
  }
  accept();
}

ObjectEditor& CurrentObjectEditor() {
  // Static, so it is built on the first call and returned by reference; a test's assignment
  // replaces it for every later caller.
  static ObjectEditor editor = [](const ObjectEditFields& fields, CCorvalenceDoc* document) {
    Dlg_obj dialog;
    dialog.document = document;
    dialog.SetFields(fields);
    ObjectEditResult result;
    result.outcome =
        dialog.exec() == QDialog::Accepted ? dialog.outcome() : ObjectEditOutcome::Abort;
    // The fields are read even after Abort, so the result always carries what the dialog showed
    // last.
    result.fields = dialog.Fields();
    return result;
  };
  return editor;
}

edit_star::edit_star(const QString& text, int exclude, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Catalog Star Information");
  auto* layout = new QVBoxLayout(this);
  auto* edit = new QPlainTextEdit(text, this);
  edit->setReadOnly(true);
  layout->addWidget(edit);
  exclude_ = new QCheckBox("Exclude Star from the calculation", this);
  // Only the value 1 checks the box; any other nonzero value leaves it unchecked.
  exclude_->setChecked(exclude == 1);
  layout->addWidget(exclude_);
  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  layout->addWidget(ok);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

int edit_star::exclude() const { return exclude_->isChecked() ? 1 : 0; }

}  // namespace velmora::app
