/*
 * A flat push button that becomes raised while the mouse is over it, keeping that state in
 * hovered_. SetIcon shows icons at 16 by 16 pixels.
 */
#include "platform/qt/icon_button.h"

namespace velmora::platform {

IconButton::IconButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setFlat(true);
  // WA_Hover makes Qt repaint the button as the mouse enters and leaves.
  setAttribute(Qt::WA_Hover);
}

void IconButton::SetIcon(const QIcon& icon) {
  setIcon(icon);
  setIconSize(QSize(16, 16));
}

void IconButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  setFlat(false);
  QPushButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  setFlat(true);
  QPushButton::leaveEvent(event);
}

}  // namespace velmora::platform
