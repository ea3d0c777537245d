/*
 * A label that keeps its background and text colours in fields and applies them through its
 * palette. Each setter stores one colour and then reapplies both.
 */
#include "app/ui/controls/color_label.h"

#include <QApplication>

namespace velmora::app {

ColorLabel::ColorLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  // The face colour of buttons, as a plain static text has.
  backgroundColour_ = QApplication::palette().color(QPalette::Button);
  // Without auto-fill, the Window colour would not be painted behind the text.
  setAutoFillBackground(true);
  ApplyColours();
}

void ColorLabel::SetBkColor(const QColor& colour) {
  backgroundColour_ = colour;
  ApplyColours();
}

void ColorLabel::SetTextColor(const QColor& colour) {
  textColour_ = colour;
  ApplyColours();
}

void ColorLabel::ApplyColours() {
  QPalette colours = palette();
  colours.setColor(QPalette::Window, backgroundColour_);
  colours.setColor(QPalette::WindowText, textColour_);
  setPalette(colours);
  // repaint draws at once rather than waiting for the event loop.
  repaint();
}

}  // namespace velmora::app
