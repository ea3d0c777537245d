// Small helpers the settings and metadata dialogs share for their fields:
// edits named after their control numbers (so tests find them) and texts
// put into a field without firing its change handler.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QString>
#include <string>

namespace velmora::app {

// A control named after its control number.
template <typename T>
T* Named(T* widget, int id) {
  widget->setObjectName(QString("id%1").arg(id));
  return widget;
}

// A push button that does not take Return from the dialog's default button.
inline QPushButton* MakeButton(QWidget* parent, const QString& text, int id) {
  auto* button = Named(new QPushButton(text, parent), id);
  button->setAutoDefault(false);
  return button;
}

inline QLineEdit* MakeEdit(QWidget* parent, int id, Qt::Alignment alignment = Qt::AlignLeft) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString("id%1").arg(id));
  edit->setAlignment(alignment);
  return edit;
}

// Puts text into the field when it differs, keeping the caret where it
// was, without the field's change signals.
inline void SetFieldText(QLineEdit* edit, const std::string& text) {
  const QString value = QString::fromStdString(text);
  if (edit->text() == value) return;
  const QSignalBlocker quiet(edit);
  const int caret = edit->cursorPosition();
  edit->setText(value);
  edit->setCursorPosition(std::min(caret, static_cast<int>(value.size())));
}

}  // namespace velmora::app
