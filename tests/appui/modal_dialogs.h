// Driving modal dialogs from a test: acting on one once it is shown, and
// making a dialog the active window, as one the user works in is, so its
// controls see the focus come and go.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <functional>

namespace velmora::app::testing {

// Runs action on the modal dialog of type T once it shows (the code that
// opened it is blocked in its exec() meanwhile).
template <typename T>
void WhenShown(std::function<void(T&)> action) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      action(*dialog);
    }
  });
  timer->start();
}

// A window shown just before may still be taking the activation: asked
// again until the dialog keeps it.
inline void Activate(QWidget& dialog) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    dialog.activateWindow();
    if (QTest::qWaitForWindowActive(&dialog, 500)) {
      QTest::qWait(20);
      if (dialog.isActiveWindow()) return;
    }
  }
  FAIL() << "the dialog does not become the active window";
}

}  // namespace velmora::app::testing
