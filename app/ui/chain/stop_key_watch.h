// The stop keys of a long run of the window's own thread.
#pragma once

#include <QObject>

class QKeyEvent;

namespace velmora::app {

// Watches Esc and Ctrl-Break while it lives. A key counts as pressed when it
// is held or was pressed since the last reading; pending input is taken in
// before each reading.
class StopKeyWatch : public QObject {
 public:
  StopKeyWatch();
  ~StopKeyWatch() override;
  bool EscapePressed();
  bool BreakPressed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct State {
    bool pressed = false;
    bool held = false;
  };
  static bool IsBreak(const QKeyEvent& event);
  static bool Read(State& state);
  State escape_, break_;
};

}  // namespace velmora::app
