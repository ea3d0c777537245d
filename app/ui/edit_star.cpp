/*
 * Shows a catalogue star's text in an edit field with an exclude check box. starText and
 * excludeCheck are what the caller reads and writes. They are copied into the controls when the
 * dialog is built and on each exec, and copied back in done, so they hold the dialog's last state
 * however it was closed.
 */
#include "app/ui/edit_star.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::app {

edit_star::edit_star(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Catalog Star Information");
  setObjectName("225");
  auto* layout = new QVBoxLayout(this);
  text_ = new QLineEdit(this);
  text_->setObjectName("1000");
  layout->addWidget(text_);
  exclude_ = new QCheckBox("Exclude Star from the calculation", this);
  exclude_->setObjectName("1002");
  layout->addWidget(exclude_);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("1");
  ok->setDefault(true);
  layout->addWidget(ok);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

edit_star::edit_star(const QString& text, int exclude, QWidget* parent) : edit_star(parent) {
  starText = text;
  excludeCheck = exclude;
  text_->setText(starText);
  exclude_->setChecked(excludeCheck != 0);
}

int edit_star::exec() {
  text_->setText(starText);
  exclude_->setChecked(excludeCheck != 0);
  return QDialog::exec();
}

void edit_star::done(int result) {
  // Whatever ends the dialog, the caller acts on the check as it stands.
  starText = text_->text();
  excludeCheck = exclude_->isChecked() ? 1 : 0;
  QDialog::done(result);
}

// Reads the check box itself rather than excludeCheck, so it gives the current choice even while
// the dialog is open.
int edit_star::exclude() const { return exclude_->isChecked() ? 1 : 0; }

}  // namespace velmora::app
