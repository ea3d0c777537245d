// The keys of a dialog whose keys act on the whole dialog (steps of a
// position, zoom, blink speed): every key press inside the dialog is offered
// to the dialog first, whichever of its controls has the focus, so a button
// just clicked, a slider or a list never turns an arrow key into a move of
// the focus or of its own value.
#pragma once

#include <QObject>
#include <functional>

class QKeyEvent;
class QWidget;

namespace velmora::app {

class DialogKeys : public QObject {
 public:
  // onPress answers true when it took the key (the control never sees it);
  // focus is the control that has the keyboard focus (the dialog itself
  // when none has). onRelease sees every key release.
  using PressHandler = std::function<bool(QKeyEvent& key, QWidget* focus)>;
  using ReleaseHandler = std::function<void(QKeyEvent& key)>;

  // Watches the dialog and every control it holds now; call it once the
  // controls are made.
  DialogKeys(QWidget* dialog, PressHandler onPress, ReleaseHandler onRelease = {});

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* dialog_;
  PressHandler onPress_;
  ReleaseHandler onRelease_;
};

// True for the keys Left, Right, Up and Down.
bool IsArrowKey(const QKeyEvent& key);
// True for Return and the keypad's Enter.
bool IsEnterKey(const QKeyEvent& key);

}  // namespace velmora::app
