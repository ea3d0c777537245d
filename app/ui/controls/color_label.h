// ColorLabel: a static text whose background and text colours can be set
// while the program runs.
#pragma once

#include <QColor>
#include <QLabel>

namespace velmora::app {

class ColorLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ColorLabel(const QString& text = QString(), QWidget* parent = nullptr);
  // Both repaint the control at once.
  void SetBkColor(const QColor& colour);
  void SetTextColor(const QColor& colour);
  QColor backgroundColour() const { return backgroundColour_; }
  QColor textColour() const { return textColour_; }

 private:
  void ApplyColours();
  QColor backgroundColour_;
  QColor textColour_ = Qt::black;
};

}  // namespace velmora::app
