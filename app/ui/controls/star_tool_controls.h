// Controls of the star tools' dialogs, named by their resource numbers so
// that tests and handlers find them by id.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QString>

namespace velmora::app {

inline QLineEdit* MakeIdEdit(QWidget* parent, int id, bool readOnly = false) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::number(id));
  edit->setReadOnly(readOnly);
  return edit;
}

// Buttons never act as default by taking the focus; only "OK" is default.
inline QPushButton* MakeIdButton(QWidget* parent, int id, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::number(id));
  button->setAutoDefault(false);
  return button;
}

inline QSlider* MakeIdSlider(QWidget* parent, int id,
                             Qt::Orientation orientation = Qt::Horizontal) {
  auto* slider = new QSlider(orientation, parent);
  slider->setObjectName(QString::number(id));
  return slider;
}

}  // namespace velmora::app
