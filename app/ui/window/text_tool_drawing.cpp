/*
 * Draws the text tool's text into an indexed display bitmap. The glyphs and the optional rounded
 * box are first painted as two greyscale coverage masks, covering only the part of the box inside
 * the bitmap. Each covered pixel then takes its palette colour, mixes in the background by box
 * coverage and the foreground by glyph coverage, and is stored as the nearest palette index. The
 * index found for each distinct mixed colour is cached.
 */
#include "app/ui/window/text_tool_drawing.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace velmora::app {
namespace {

constexpr int kBoxMargin = 3;  // pixels of background around the text

struct Rgb {
  double red, green, blue;
};

// The low byte is red, the next green and the third blue: 0x00FF00 gives green 255.
Rgb FromColorRef(unsigned bgr) {
  return {static_cast<double>(bgr & 0xFF), static_cast<double>((bgr >> 8) & 0xFF),
          static_cast<double>((bgr >> 16) & 0xFF)};
}

// Straight interpolation: amount 0 keeps under, 1 gives over, and 0.25 of the way from 0 toward
// 200 gives 50.
Rgb Mix(const Rgb& under, const Rgb& over, double amount) {
  return {under.red + (over.red - under.red) * amount,
          under.green + (over.green - under.green) * amount,
          under.blue + (over.blue - under.blue) * amount};
}

image::ColorRef ToColorRef(const Rgb& c) {
  auto byte = [](double v) {
    return static_cast<image::ColorRef>(std::clamp(static_cast<int>(std::lround(v)), 0, 255));
  };
  return byte(c.red) | (byte(c.green) << 8) | (byte(c.blue) << 16);
}

QFont ToolFont(const TextToolSettings& settings) {
  QFont font(settings.faceName);
  if (settings.pointSize > 0) font.setPointSize(settings.pointSize);
  // Weights are cut to whole hundreds within 100..900: 450 gives 400 and 50 gives 100. Zero or
  // less gives Normal.
  font.setWeight(settings.weight > 0
                     ? QFont::Weight(std::clamp(settings.weight / 100 * 100, 100, 900))
                     : QFont::Normal);
  font.setItalic(settings.italic != 0);
  font.setUnderline(settings.underline != 0);
  font.setStyleStrategy(settings.antialias ? QFont::PreferAntialias : QFont::NoAntialias);
  return font;
}

// Uses the same mapping as the block placement in DrawToolText: 0 is left, 2 is right, and any
// other value is centred.
Qt::Alignment LineAlignment(int alignment) {
  switch (alignment) {
    case 0:
      return Qt::AlignLeft;
    case 2:
      return Qt::AlignRight;
    default:
      return Qt::AlignHCenter;
  }
}

}  // namespace

void DrawToolText(image::IndexedBitmap& bitmap, const TextToolSettings& settings, int x, int y) {
  if (settings.text.isEmpty() || bitmap.empty()) return;
  const QFont font = ToolFont(settings);
  const QFontMetrics metrics(font);
  QString text = settings.text;
  // CR LF pairs become single breaks, so no line keeps a trailing carriage return.
  text.replace("\r\n", "\n");
  const QStringList lines = text.split('\n');
  // Starting at 1 keeps the block from having zero width when every line is empty.
  int blockWidth = 1;
  for (const QString& line : lines)
    blockWidth = std::max(blockWidth, metrics.horizontalAdvance(line));
  const int blockHeight = metrics.lineSpacing() * static_cast<int>(lines.size());
  // The clicked point is the left end, the middle or the right end of the
  // text, as it is aligned.
  int left = x;
  // Example: with x at 100 and a block 40 wide, right-aligned text starts at 60 and centred text
  // at 80.
  if (settings.alignment == 2) {
    left = x - blockWidth;
  } else if (settings.alignment != 0) {
    left = x - blockWidth / 2;
  }
  const QRect block(left, y, blockWidth, blockHeight);
  const QRect box = block.adjusted(-kBoxMargin, -kBoxMargin, kBoxMargin, kBoxMargin);
  // Only the part of the box inside the bitmap is masked and painted; a box wholly outside draws
  // nothing.
  const QRect area = box.intersected(QRect(0, 0, bitmap.width(), bitmap.height()));
  if (area.isEmpty()) return;

  // Coverage masks of the box and of the glyphs over the area (0..255).
  QImage boxMask(area.size(), QImage::Format_Grayscale8),
      textMask(area.size(), QImage::Format_Grayscale8);
  // A new QImage holds undefined data, so both masks start at no coverage.
  boxMask.fill(0);
  textMask.fill(0);
  // Without opaque, the box mask stays zero and no background is mixed in.
  if (settings.opaque) {
    QPainter painter(&boxMask);
    painter.setRenderHint(QPainter::Antialiasing, settings.antialias != 0);
    // Shifts bitmap coordinates so the area's top-left lands on the mask's origin.
    painter.translate(-area.topLeft());
    // The corner radius is a percentage of the box's shorter side: at 50 %
    // the ends are half circles.
    const double radius =
        std::min(box.width(), box.height()) * std::clamp(settings.roundRadius, 0, 50) / 100.0;
    QPainterPath path;
    path.addRoundedRect(QRectF(box), radius, radius);
    painter.fillPath(path, Qt::white);
  }
  {
    // Scoped so the painter has finished before the mask is read below.
    QPainter painter(&textMask);
    painter.setRenderHint(QPainter::TextAntialiasing, settings.antialias != 0);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.translate(-area.topLeft());
    for (int i = 0; i < lines.size(); ++i) {
      // Each line gets its own band, one line spacing high, aligned within the block's width.
      const QRect lineBox(block.left(), block.top() + i * metrics.lineSpacing(), block.width(),
                          metrics.lineSpacing());
      painter.drawText(lineBox, LineAlignment(settings.alignment) | Qt::AlignTop, lines[i]);
    }
  }

  // The background's opacity value tells how much of the image shows
  // through the box: 0 is a solid box (the tool's default).
  const double boxCover = 1.0 - std::clamp(static_cast<double>(settings.opacity), 0.0, 1.0);
  const Rgb fore = FromColorRef(settings.foreground);
  const Rgb back = FromColorRef(settings.background);
  std::unordered_map<image::ColorRef, uint8_t> nearest;
  for (int row = 0; row < area.height(); ++row) {
    const uchar* boxLine = boxMask.constScanLine(row);
    const uchar* textLine = textMask.constScanLine(row);
    uint8_t* out =
        bitmap.bits().data() + static_cast<size_t>(area.top() + row) * bitmap.width() + area.left();
    for (int col = 0; col < area.width(); ++col) {
      const double boxAmount = boxLine[col] / 255.0 * boxCover;
      double textAmount = textLine[col] / 255.0;
      // Without smoothing, coverage is cut at one half into all or nothing.
      if (!settings.antialias) textAmount = textAmount >= 0.5 ? 1.0 : 0.0;
      // Pixels under neither box nor glyph keep their index.
      if (boxAmount <= 0 && textAmount <= 0) continue;
      const image::PaletteEntry& p = bitmap.palette()[out[col]];
      Rgb colour{static_cast<double>(p.red), static_cast<double>(p.green),
                 static_cast<double>(p.blue)};
      // The background is mixed over the image first, then the text over that. With a solid box
      // and half glyph coverage, the pixel lands halfway between the background and foreground
      // colours.
      colour = Mix(Mix(colour, back, boxAmount), fore, textAmount);
      const image::ColorRef key = ToColorRef(colour);
      auto found = nearest.find(key);
      // NearestIndex runs once for each distinct mixed colour.
      if (found == nearest.end()) found = nearest.emplace(key, bitmap.NearestIndex(key)).first;
      out[col] = found->second;
    }
  }
}

}  // namespace velmora::app
