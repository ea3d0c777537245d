#include "app/ui/controls/dialog_keys.h"

#include <QKeyEvent>
#include <QWidget>

namespace velmora::app {

DialogKeys::DialogKeys(QWidget* dialog, PressHandler onPress, ReleaseHandler onRelease)
    : QObject(dialog),
      dialog_(dialog),
      onPress_(std::move(onPress)),
      onRelease_(std::move(onRelease)) {
  dialog->installEventFilter(this);
  for (QWidget* child : dialog->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool DialogKeys::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  // A key goes to the control with the focus first and, when that leaves
  // it alone, on to its parents, each watched too: only its first stop counts.
  auto* widget = qobject_cast<QWidget*>(watched);
  QWidget* focus = dialog_->focusWidget();
  if (widget != (focus ? focus : dialog_)) return false;
  auto& key = static_cast<QKeyEvent&>(*event);
  if (type == QEvent::KeyRelease) {
    if (onRelease_) onRelease_(key);
    return false;
  }
  return onPress_ && onPress_(key, widget);
}

bool IsArrowKey(const QKeyEvent& key) {
  switch (key.key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      return true;
    default:
      return false;
  }
}

bool IsEnterKey(const QKeyEvent& key) {
  return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

}  // namespace velmora::app
