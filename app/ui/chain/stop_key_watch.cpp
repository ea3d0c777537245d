/*
 * Classifies key events as Esc, Break or neither, and gives each watch latched and held state for
 * both keys. Watches form a stack through a file-level pointer: the constructor pushes, the
 * destructor pops, so they must end in reverse order of creation. While it lives, a watch filters
 * every application event, and each reading first processes pending events.
 */
#include "app/ui/chain/stop_key_watch.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace velmora::app {
namespace {

// The innermost live watch, or nullptr.
StopKeyWatch* current = nullptr;

constexpr quint32 kX11BreakKeysym = 0xFF6B;
constexpr quint32 kPauseScanCode = 127;  // evdev keycode of Pause/Break, as X11 and Wayland give it

}  // namespace

StopKey StopKeyOf(const QKeyEvent& event) {
  if (event.key() == Qt::Key_Escape) return StopKey::Escape;
  const bool control = event.modifiers() & Qt::ControlModifier;
  // Cancel counts as Break without checking Ctrl.
  if (event.key() == Qt::Key_Cancel) return StopKey::Break;
  if (event.key() == Qt::Key_Pause && control) return StopKey::Break;
  // Qt gives no key code here, so the native keysym and scan code decide.
  if (event.key() == 0 || event.key() == Qt::Key_unknown) {
    if (event.nativeVirtualKey() == kX11BreakKeysym) return StopKey::Break;
    if (control && event.nativeScanCode() == kPauseScanCode) return StopKey::Break;
  }
  return StopKey::None;
}

StopKeyWatch::StopKeyWatch() : outer_(current) {
  current = this;
  qApp->installEventFilter(this);
}

StopKeyWatch::~StopKeyWatch() {
  qApp->removeEventFilter(this);
  // Restores the outer watch, which assumes the inner one ends first.
  current = outer_;
}

StopKeyWatch* StopKeyWatch::Current() { return current; }

void StopKeyWatch::Note(const QKeyEvent& event) {
  // Repeats are skipped, so only real presses and releases change the state.
  if (event.isAutoRepeat()) return;
  const bool down = event.type() == QEvent::KeyPress;
  switch (StopKeyOf(event)) {
    case StopKey::Escape:
      // pressed latches until the next reading, while held follows the latest event: a press and
      // release between readings leaves pressed true and held false, so the next reading returns
      // true and the one after returns false.
      escape_.pressed |= down;
      escape_.held = down;
      break;
    case StopKey::Break:
      break_.pressed |= down;
      break_.held = down;
      break;
    case StopKey::None:
      break;
  }
}

bool StopKeyWatch::eventFilter(QObject* watched, QEvent* event) {
  // A key event reaches the filter once for every object it passes through;
  // a press is a press however often it is seen.
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    Note(static_cast<const QKeyEvent&>(*event));
  }
  return QObject::eventFilter(watched, event);
}

bool StopKeyWatch::Read(State& state) {
  // Clears only the latch, so a key still held reads as pressed on every reading.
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
