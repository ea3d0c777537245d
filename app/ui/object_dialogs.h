// The small dialogs of the marking tools: the object editor of a marked
// moving object and the catalogue star information.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;

namespace velmora::app {

class CCorvalenceDoc;

// What the object editor starts with and what it hands back.
struct ObjectEditFields {
  QString name;
  int primary = 0;
  int primaryLocked = 0;
  double x = 0, y = 0, length = 0, width = 0, angle = 0;
};

enum class ObjectEditOutcome { Abort, AddModify, Delete, ProfileFile };

struct ObjectEditResult {
  ObjectEditOutcome outcome = ObjectEditOutcome::Abort;
  ObjectEditFields fields;
};

// "Object Editor Parameter".
class Dlg_obj : public QDialog {
  Q_OBJECT
 public:
  explicit Dlg_obj(QWidget* parent = nullptr);
  void SetFields(const ObjectEditFields& fields);
  ObjectEditFields Fields() const;
  ObjectEditOutcome outcome() const { return outcome_; }
  // Toggles the primary switch unless it is locked.
  void OnPrimaryObject();

  CCorvalenceDoc* document = nullptr;

 private:
  void Close(ObjectEditOutcome outcome);
  QLineEdit* name_;
  QCheckBox* primary_;
  QDoubleSpinBox *x_, *y_, *length_, *width_, *angle_;
  int locked_ = 0;
  ObjectEditOutcome outcome_ = ObjectEditOutcome::Abort;
};

// Runs the object editor modally. Tests replace it to answer in its place.
using ObjectEditor = std::function<ObjectEditResult(const ObjectEditFields&, CCorvalenceDoc*)>;
ObjectEditor& CurrentObjectEditor();

// "Catalog Star Information": the star's text and "Exclude Star from the calculation".
class edit_star : public QDialog {
  Q_OBJECT
 public:
  edit_star(const QString& text, int exclude, QWidget* parent = nullptr);
  int exclude() const;

 private:
  QCheckBox* exclude_;
};

}  // namespace velmora::app
