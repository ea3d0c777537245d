// IconButton: a push button that shows an icon beside its text and
// lights up while the mouse is over it.
#pragma once

#include <QIcon>
#include <QPushButton>

namespace velmora::platform {

class IconButton : public QPushButton {
  Q_OBJECT
 public:
  explicit IconButton(const QString& text, QWidget* parent = nullptr);
  void SetIcon(const QIcon& icon);
  bool hovered() const { return hovered_; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool hovered_ = false;
};

}  // namespace velmora::platform
