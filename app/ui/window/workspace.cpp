#include "app/ui/window/workspace.h"

#include <QFontMetrics>
#include <QMdiSubWindow>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QRadialGradient>

#include "app/ui/window/image_document.h"
#include "app/ui/window/image_view.h"
#include "app/ui/window/image_window.h"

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

// The logo tile: a patch of night sky, a few stars and the track of a
// moving object across it, drawn by the program itself.
QImage LogoTile() {
  constexpr int kSize = 160;
  QImage tile(kSize, kSize, QImage::Format_RGB32);
  tile.fill(QColor(70, 70, 70));
  QPainter painter(&tile);
  painter.setRenderHint(QPainter::Antialiasing);
  // Stars of a few brightnesses at fixed places, so the tiling repeats evenly.
  struct Star {
    double x, y, radius;
    int grey;
  };
  constexpr Star kStars[] = {{18, 24, 2.2, 230},   {61, 12, 1.2, 170},  {104, 37, 1.6, 200},
                             {142, 18, 1.0, 150},  {35, 77, 1.0, 160},  {88, 91, 2.6, 240},
                             {131, 72, 1.3, 180},  {14, 128, 1.5, 190}, {57, 142, 1.1, 160},
                             {112, 133, 1.9, 215}, {150, 118, 1.0, 150}};
  painter.setPen(Qt::NoPen);
  for (const Star& star : kStars) {
    QRadialGradient glow(QPointF(star.x, star.y), star.radius * 2.5);
    glow.setColorAt(0, QColor(star.grey, star.grey, star.grey));
    glow.setColorAt(1, QColor(70, 70, 70));
    painter.setBrush(glow);
    painter.drawEllipse(QPointF(star.x, star.y), star.radius * 2.5, star.radius * 2.5);
  }
  // The object's track: five positions along a line, the last one marked.
  painter.setBrush(QColor(215, 215, 215));
  for (int i = 0; i < 5; ++i) {
    painter.drawEllipse(QPointF(30 + i * 22, 112 - i * 14), 1.4, 1.4);
  }
  painter.setPen(QPen(QColor(200, 200, 200), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QPointF(118, 56), 6, 6);
  return tile;
}

}  // namespace

Workspace::Workspace(QWidget* parent) : QMdiArea(parent) {
  captionFont_ = QFont("Times New Roman");
  captionFont_.setPixelSize(32);
  captionFont_.setItalic(true);
  captionFont_.setWeight(QFont::Normal);
  caption_ = "TARNWIK UAB";
  logo_ = TintedLogo(LogoTile(), palette().color(QPalette::Window));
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
  // The image windows fit the new room: at start the window system lays
  // the main window out (decorates, maximises it) after the first image
  // window was already fitted into the room it had before.
  const QSize area = viewport()->size();
  if (lastArea_.isValid() && area != lastArea_) {
    for (QMdiSubWindow* window : subWindowList()) {
      if (auto* image = qobject_cast<ImageWindow*>(window); image && image->view()) {
        image->view()->RefitToWorkspace(lastArea_);
      }
    }
  }
  lastArea_ = area;
}

}  // namespace velmora::app
