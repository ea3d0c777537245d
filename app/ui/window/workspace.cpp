#include "app/ui/window/workspace.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>

namespace velmora::app {
namespace {

// The logo tinted to the hue of the workspace colour (saturation capped).
QImage TintedLogo(const QImage& logo, const QColor& workspace) {
  QImage tinted = logo.convertToFormat(QImage::Format_RGB32);
  int hue = workspace.hslHue() < 0 ? 0 : workspace.hslHue();
  int saturation = std::min(workspace.hslSaturation(), 100);
  for (int y = 0; y < tinted.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(tinted.scanLine(y));
    for (int x = 0; x < tinted.width(); ++x) {
      int lightness = qGray(line[x]);
      line[x] = QColor::fromHsl(hue, saturation, lightness).rgb();
    }
  }
  return tinted;
}

}  // namespace

Workspace::Workspace(QWidget* parent) : QMdiArea(parent) {
  captionFont_ = QFont("Times New Roman");
  captionFont_.setPixelSize(32);
  captionFont_.setItalic(true);
  captionFont_.setWeight(QFont::Normal);
  caption_ = "TARNWIK UAB";
  QImage logo(":/velmora/logo.jpg");
  if (!logo.isNull()) logo_ = TintedLogo(logo, palette().color(QPalette::Window));
}

void Workspace::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect client = viewport()->rect();
  if (!logo_.isNull()) {
    painter.drawTiledPixmap(client, QPixmap::fromImage(logo_));
  } else {
    painter.fillRect(client, palette().color(QPalette::Dark));
  }
  painter.setFont(captionFont_);
  QFontMetrics metrics(captionFont_);
  const int a = metrics.averageCharWidth();
  const int h = metrics.height();
  const QSize extent = metrics.size(Qt::TextSingleLine, caption_);
  QRect text(client.right() - a / 2 - extent.width(), client.bottom() - h / 5 - extent.height(), 0,
             0);
  text.setRight(client.right());
  text.setBottom(client.bottom());
  painter.setPen(Qt::black);
  painter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, caption_);
  painter.setPen(Qt::white);
  painter.drawText(text.adjusted(-3 * a / 5, 0, 0, 0), Qt::AlignCenter | Qt::TextSingleLine,
                   caption_);
  painter.setPen(palette().color(QPalette::Button));
  painter.drawText(text.adjusted(a / 5, 0, 0, 0), Qt::AlignCenter | Qt::TextSingleLine, caption_);
  (void)event;
}

void Workspace::resizeEvent(QResizeEvent* event) {
  QMdiArea::resizeEvent(event);
  // The caption sits in the lower right corner: repaint everything when the size changes.
  if (lastSize_ != size()) {
    lastSize_ = size();
    viewport()->update();
  }
}

}  // namespace velmora::app
