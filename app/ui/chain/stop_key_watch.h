// The stop keys of a long run of the window's own thread.
#pragma once

#include <QObject>

class QKeyEvent;

namespace velmora::app {

enum class StopKey { None, Escape, Break };

// Which stop key a key event is. The break key is Ctrl+Pause: Windows and
// some X servers report it as Cancel, Qt as Pause with Ctrl, and X11 with
// the usual keymaps as the keysym Break, which Qt knows no key for (key 0).
StopKey StopKeyOf(const QKeyEvent& event);

// Watches Esc and Ctrl-Break while it lives. A key counts as pressed when it
// is held or was pressed since the last reading; pending input is taken in
// before each reading. Watches live one inside another; the innermost one
// is current.
class StopKeyWatch : public QObject {
 public:
  StopKeyWatch();
  ~StopKeyWatch() override;
  bool EscapePressed();
  bool BreakPressed();

  // The watch of the run in progress, or nullptr.
  static StopKeyWatch* Current();
  // A stop key that a step of the run took from the queue for itself (the
  // matching's own Esc watch): the run must still see it.
  void Note(const QKeyEvent& event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct State {
    bool pressed = false;
    bool held = false;
  };
  static bool Read(State& state);
  State escape_, break_;
  StopKeyWatch* outer_;
};

}  // namespace velmora::app
