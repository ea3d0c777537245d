// Controls made with an object name that says what they hold, so that the
// dialogs' handlers and tests find them by name ("lengthEdit").
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QString>

namespace velmora::app {

template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

inline QLineEdit* MakeEdit(QWidget* parent, const char* name, bool readOnly = false) {
  auto* edit = Named(new QLineEdit(parent), name);
  edit->setReadOnly(readOnly);
  return edit;
}

inline QLineEdit* MakeAlignedEdit(QWidget* parent, const char* name, Qt::Alignment alignment) {
  auto* edit = Named(new QLineEdit(parent), name);
  edit->setAlignment(alignment);
  return edit;
}

// Buttons never act as default by taking the focus; only "OK" is default.
inline QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text) {
  auto* button = Named(new QPushButton(text, parent), name);
  button->setAutoDefault(false);
  return button;
}

inline QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& text) {
  return Named(new QCheckBox(text, parent), name);
}

inline QSlider* MakeSlider(QWidget* parent, const char* name,
                           Qt::Orientation orientation = Qt::Horizontal) {
  return Named(new QSlider(orientation, parent), name);
}

}  // namespace velmora::app
