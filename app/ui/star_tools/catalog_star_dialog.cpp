/*
 * Shows one catalogue star's text in an editable line and an exclusion check. The public fields
 * are loaded into the widgets whenever the dialog opens, and they are read back in done(), so the
 * caller finds the final values there whether the dialog was accepted or dismissed.
 */
#include "app/ui/star_tools/catalog_star_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::app {

CatalogStarDialog::CatalogStarDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Catalog Star Information");
  setObjectName("catalogStarDialog");
  auto* layout = new QVBoxLayout(this);
  text_ = new QLineEdit(this);
  text_->setObjectName("starText");
  layout->addWidget(text_);
  exclude_ = new QCheckBox("Exclude Star from the calculation", this);
  exclude_->setObjectName("excludeCheck");
  layout->addWidget(exclude_);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("okButton");
  ok->setDefault(true);
  layout->addWidget(ok);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

// The dialog is built first, then the given text and check are put into both the fields and the
// widgets.
CatalogStarDialog::CatalogStarDialog(const QString& text, int exclude, QWidget* parent)
    : CatalogStarDialog(parent) {
  starText = text;
  excludeCheck = exclude;
  text_->setText(starText);
  exclude_->setChecked(excludeCheck != 0);
}

// The fields go into the widgets again, so values set after construction show when the dialog
// opens.
int CatalogStarDialog::exec() {
  text_->setText(starText);
  exclude_->setChecked(excludeCheck != 0);
  return QDialog::exec();
}

void CatalogStarDialog::done(int result) {
  // Whatever ends the dialog, the caller acts on the check as it stands.
  starText = text_->text();
  excludeCheck = exclude_->isChecked() ? 1 : 0;
  QDialog::done(result);
}

// This reads the widget directly rather than the excludeCheck field.
int CatalogStarDialog::exclude() const { return exclude_->isChecked() ? 1 : 0; }

}  // namespace velmora::app
