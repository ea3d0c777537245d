/*
 * Draws the small legend pictures shown beside the object editor's outline values, each on a
 * transparent pixmap of kLegendSize. ObjectLegendPicture chooses one of three drawings by kind.
 * The width and length drawings also call DoubleArrow to mark the measured span with an arrow head
 * at each end.
 */
#include "app/ui/star_tools/object_legend.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace velmora::app {
namespace {

// A line with an open arrow head at each end.
void DoubleArrow(QPainter& painter, QPointF from, QPointF to) {
  painter.drawLine(from, to);
  // Unit vector along the line; across is that vector turned a quarter turn, so each head's two
  // strokes reach 3 px back along the line and 2.5 px out to either side.
  const QPointF along = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
  const QPointF across(-along.y(), along.x());
  // Each head points outward: from the start the strokes run along the line, from the end against
  // it.
  for (const auto& [tip, inward] : {std::pair{from, along}, std::pair{to, -along}}) {
    painter.drawLine(tip, tip + 3 * inward + 2.5 * across);
    painter.drawLine(tip, tip + 3 * inward - 2.5 * across);
  }
}

}  // namespace

QPixmap ObjectLegendPicture(ObjectLegend kind) {
  QPixmap picture(kLegendSize);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPen outline(QColor(0, 0, 128), 1.5);
  const QPen arrow(QColor(160, 0, 0), 1.2);
  const QRectF box(0, 0, kLegendSize.width(), kLegendSize.height());
  const QPointF centre = box.center();
  switch (kind) {
    case ObjectLegend::Width:
      painter.setPen(outline);
      painter.drawEllipse(centre, 9, 9);
      painter.setPen(arrow);
      DoubleArrow(painter, centre + QPointF(0, -9), centre + QPointF(0, 9));
      break;
    case ObjectLegend::Length:
      painter.setPen(outline);
      painter.drawEllipse(centre, 15, 6);
      painter.setPen(arrow);
      DoubleArrow(painter, centre + QPointF(-15, 0), centre + QPointF(15, 0));
      break;
    case ObjectLegend::Angle: {
      // The vertex sits 4 px from the left and 3 px above the bottom; the turned side rises 16 px
      // over 22 px, about 36 degrees, which the arc below matches.
      const QPointF vertex(4, box.bottom() - 3);
      painter.setPen(outline);
      painter.drawLine(vertex, QPointF(box.right() - 2, vertex.y()));
      painter.drawLine(vertex, vertex + QPointF(22, -16));
      painter.setPen(arrow);
      // The arc from the base line up to the turned side (36 degrees).
      QPainterPath arc;
      const QRectF circle(vertex.x() - 14, vertex.y() - 14, 28, 28);
      // Starting the path at angle 0 on the 28 px circle around the vertex keeps arcTo from
      // drawing a line from the path's origin to the arc.
      arc.arcMoveTo(circle, 0);
      arc.arcTo(circle, 0, 36);
      painter.drawPath(arc);
      break;
    }
  }
  return picture;
}

}  // namespace velmora::app
