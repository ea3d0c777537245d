// A started desktop program for one test: its own C: drive, registry
// profile, scripted message boxes and application object.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/ui/window/application.h"
#include "app/ui/window/main_window.h"
#include "platform/scripted_message_service.h"
#include "temp_drive.h"
#include "test_fits.h"

namespace velmora::app::testing {

// Acts on the modal dialog shown now, or looks again in 10 ms. Each look
// is a timer of its own holding a copy of act: nothing holds itself, so
// nothing is left behind once act has run.
inline void ActOnModalWhenShown(std::function<void(QWidget*)> act) {
  if (QWidget* modal = QApplication::activeModalWidget()) {
    act(modal);
  } else {
    QTimer::singleShot(10, [act] { ActOnModalWhenShown(act); });
  }
}

// Runs act on the next modal dialog once it shows (the command that opens
// it is blocked in its exec() meanwhile).
inline void WhenModal(std::function<void(QWidget*)> act) {
  QTimer::singleShot(0, [act] { ActOnModalWhenShown(act); });
}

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

// Closes every message box shown while it lives (a box of Qt's own dialogs,
// not of the program's message service), keeping their texts.
class MessageBoxCloser {
 public:
  MessageBoxCloser() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts_ << box->text();
        box->accept();
      }
    });
    timer_.start();
  }
  const QStringList& texts() const { return texts_; }

 private:
  QTimer timer_;
  QStringList texts_;
};

// A mouse event at client point p of a widget, as the window system sends it.
inline void SendMouse(QWidget* target, QEvent::Type type, QPoint p, Qt::MouseButton button,
                      Qt::MouseButtons held, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QMouseEvent event(type, QPointF(p), target->mapToGlobal(QPointF(p)), button, held, modifiers);
  QCoreApplication::sendEvent(target, &event);
}

// 200 x 150 pixels (or the size given) of sky 1000 (with a little pattern)
// and round stars of peak 20000 at the given columns and buffer rows; 16
// bits with BZERO.
inline velmora::testing::TestFitsSpec StarFieldSpec(const std::vector<std::pair<int, int>>& stars,
                                                    int width = 200, int height = 150) {
  velmora::testing::TestFitsSpec spec;
  spec.width = width;
  spec.height = height;
  spec.bitpix = 16;
  spec.bzero = 32768;
  for (int r = 0; r < spec.height; ++r) {
    for (int c = 0; c < spec.width; ++c) {
      double v = 1000 + ((c * 7 + r * 3) % 5);
      for (auto [x, y] : stars)
        v += 20000 * std::exp(-((c - x) * (c - x) + (r - y) * (r - y)) / 4.5);
      spec.values.push_back(std::round(v));
    }
  }
  return spec;
}

// RA and Dec (degrees) of the readout "... RA,DEC= hh mm ss.ss  +dd mm ss.s ".
inline bool ReadoutSky(const QString& text, double& ra, double& dec) {
  const int at = text.indexOf("RA,DEC= ");
  if (at < 0) return false;
  const QStringList parts = text.mid(at + 8).simplified().split(' ');
  if (parts.size() < 6) return false;
  ra = (parts[0].toDouble() + parts[1].toDouble() / 60 + parts[2].toDouble() / 3600) * 15;
  const double d =
      std::fabs(parts[3].toDouble()) + parts[4].toDouble() / 60 + parts[5].toDouble() / 3600;
  dec = parts[3].startsWith('-') ? -d : d;
  return true;
}

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString((drive.root() / "profile").string()));
    Application::Profile().clear();
    app = std::make_unique<Application>();
    if (startWithoutArguments) {
      ASSERT_TRUE(app->InitInstance({}));
    }
  }
  void TearDown() override { app.reset(); }

  MainWindow& frame() { return *app->mainWindow(); }

  // Tests of the start-up itself call InitInstance with their own arguments.
  bool startWithoutArguments = true;
  velmora::testing::TempDrive drive;
  platform::ScopedScriptedMessages messages;
  std::unique_ptr<Application> app;
};

}  // namespace velmora::app::testing
