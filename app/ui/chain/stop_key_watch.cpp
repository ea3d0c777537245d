#include "app/ui/chain/stop_key_watch.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace velmora::app {

StopKeyWatch::StopKeyWatch() { qApp->installEventFilter(this); }

StopKeyWatch::~StopKeyWatch() { qApp->removeEventFilter(this); }

bool StopKeyWatch::IsBreak(const QKeyEvent& event) {
  return event.key() == Qt::Key_Cancel ||
         (event.key() == Qt::Key_Pause && (event.modifiers() & Qt::ControlModifier));
}

bool StopKeyWatch::eventFilter(QObject* watched, QEvent* event) {
  if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
      !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool down = event->type() == QEvent::KeyPress;
    // A key event reaches the filter once for every object it passes through;
    // a press is a press however often it is seen.
    if (key->key() == Qt::Key_Escape) {
      escape_.pressed |= down;
      escape_.held = down;
    } else if (IsBreak(*key)) {
      break_.pressed |= down;
      break_.held = down;
    }
  }
  return QObject::eventFilter(watched, event);
}

bool StopKeyWatch::Read(State& state) {
  const bool pressed = state.pressed || state.held;
  state.pressed = false;
  return pressed;
}

bool StopKeyWatch::EscapePressed() {
  QCoreApplication::processEvents();
  return Read(escape_);
}

bool StopKeyWatch::BreakPressed() {
  QCoreApplication::processEvents();
  return Read(break_);
}

}  // namespace velmora::app
