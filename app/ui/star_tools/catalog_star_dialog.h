// "Catalog Star Information": one catalogue star's description and the check
// that keeps it out of the star match file. The caller reads the check
// however the dialog ended.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;

namespace velmora::app {

class CatalogStarDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CatalogStarDialog(QWidget* parent = nullptr);
  // The view's form: the star text and the check as the dialog opens.
  CatalogStarDialog(const QString& text, int exclude, QWidget* parent = nullptr);

  QString starText;
  int excludeCheck = 0;

  // The check as it stands (also after Esc or the close box).
  int exclude() const;
  int exec() override;
  void done(int result) override;

  QLineEdit* textEdit() const { return text_; }
  QCheckBox* excludeBox() const { return exclude_; }

 private:
  QLineEdit* text_;
  QCheckBox* exclude_;
};

}  // namespace velmora::app
