/*
 * A flat push button that becomes raised while the mouse is over it, keeping that state in
 * hovered_; the base handlers still run after each change. SetIcon shows icons at 16 by 16 pixels.
 */
#include "platform/qt/target_button.h"

namespace velmora::platform {

CxTargetButton::CxTargetButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setFlat(true);
  setAttribute(Qt::WA_Hover);
}

void CxTargetButton::SetIcon(const QIcon& icon) {
  setIcon(icon);
  setIconSize(QSize(16, 16));
}

void CxTargetButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  setFlat(false);
  QPushButton::enterEvent(event);
}

void CxTargetButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  setFlat(true);
  QPushButton::leaveEvent(event);
}

}  // namespace velmora::platform
