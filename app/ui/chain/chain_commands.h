// The menus of the measuring chain's commands and the stop keys of
// "Open and Process".
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QKeyEvent;
class QMenu;
class QMenuBar;

namespace velmora::app {

// The main window's way of adding a command to a menu.
using AddCommandFunction =
    std::function<QAction*(QMenu*, int, const QString&, std::function<void()>)>;

// "Open and Process" after "Open..." in the File menu, and the Astrometry menu.
void AddPipelineMenus(QMenuBar* menuBar, QMenu* fileMenu, const AddCommandFunction& addCommand);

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
