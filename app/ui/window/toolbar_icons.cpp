/*
 * Paints toolbar icons in code. DrawingOf picks, by command id, a routine that draws on a 16 by 16
 * logical canvas using small helpers for pens, labels, folders, frames, arrows, stars and
 * crosshairs. CommandIcon runs that routine at pixel ratios 1 and 2 and joins the two pixmaps into
 * one QIcon; a command without a drawing gets a null icon. The helpers set pen, brush and font on
 * the painter and leave them set, so a drawing continues with whatever the last helper left unless
 * it sets its own.
 */
#include "app/ui/window/toolbar_icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <cmath>
#include <functional>

#include "app/ui/window/command_ids.h"

namespace velmora::app {
namespace {

using Draw = std::function<void(QPainter&)>;

// The colours shared by the drawings; kSky is the dark background of the image-like frames.
const QColor kInk(30, 30, 40);
const QColor kBlue(30, 90, 200);
const QColor kGreen(20, 150, 60);
const QColor kRed(200, 30, 30);
const QColor kYellow(235, 190, 60);
const QColor kSky(20, 25, 60);

// A solid pen with round caps and joins, its width in logical pixels, 1.2 by default.
QPen Pen(const QColor& colour, double width = 1.2) {
  return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void Label(QPainter& p, const QRectF& box, const QString& text, const QColor& colour,
           double size = 7.5) {
  QFont font = p.font();
  // The pixel size is truncated to whole pixels: 7.5 becomes 7.
  font.setPixelSize(static_cast<int>(size));
  font.setBold(true);
  p.setFont(font);
  p.setPen(colour);
  p.drawText(box, Qt::AlignCenter, text);
}

void Folder(QPainter& p) {
  p.setPen(Pen(QColor(150, 110, 20)));
  p.setBrush(kYellow);
  QPainterPath path;
  // The outline starts at the tab on the upper left (x 1.5 to 6 at y 4, sloping down to 5.5), then
  // runs across the body to 14.5 and down to 13.5.
  path.moveTo(1.5, 4);
  path.lineTo(6, 4);
  path.lineTo(7.5, 5.5);
  path.lineTo(14.5, 5.5);
  path.lineTo(14.5, 13.5);
  path.lineTo(1.5, 13.5);
  path.closeSubpath();
  p.drawPath(path);
}

void Magnifier(QPainter& p, const QString& sign) {
  p.setPen(Pen(kInk, 1.5));
  p.setBrush(QColor(220, 235, 255));
  // The lens is centred at 6.5,6.5 with radius 4.5, and the handle runs to the lower right. The
  // sign's box, 2 to 11, is centred on the lens.
  p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
  p.setPen(Pen(kInk, 2.5));
  p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
  if (!sign.isEmpty()) Label(p, QRectF(2, 2, 9, 9), sign, kBlue, 8);
}

void Frame(QPainter& p, const QRectF& box, const QColor& fill) {
  p.setPen(Pen(kInk));
  // An invalid colour such as QColor() gives an outline only.
  if (fill.isValid()) {
    p.setBrush(fill);
  } else {
    p.setBrush(Qt::NoBrush);
  }
  p.drawRect(box);
}

void StarShape(QPainter& p, QPointF c, double r, const QColor& colour) {
  QPainterPath star;
  // Ten points at 36 degree steps, starting straight up and alternating between the outer radius
  // and 0.45 of it. At r 5.5 the inner points lie 2.475 from the centre.
  for (int i = 0; i < 10; ++i) {
    const double a = -M_PI / 2 + i * M_PI / 5;
    const double radius = i % 2 == 0 ? r : r * 0.45;
    const QPointF point = c + QPointF(std::cos(a) * radius, std::sin(a) * radius);
    if (i == 0) {
      star.moveTo(point);
    } else {
      star.lineTo(point);
    }
  }
  star.closeSubpath();
  p.setPen(Pen(colour.darker(150), 0.8));
  p.setBrush(colour);
  p.drawPath(star);
}

void Crosshair(QPainter& p, QPointF c, const QColor& colour) {
  // A ring of radius 3.5 with four ticks running from 2 to 6 away from the centre, so the middle
  // stays open.
  p.setPen(Pen(colour, 1.2));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(c, 3.5, 3.5);
  p.drawLine(c + QPointF(-6, 0), c + QPointF(-2, 0));
  p.drawLine(c + QPointF(2, 0), c + QPointF(6, 0));
  p.drawLine(c + QPointF(0, -6), c + QPointF(0, -2));
  p.drawLine(c + QPointF(0, 2), c + QPointF(0, 6));
}

void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& colour) {
  p.setPen(Pen(colour, 1.4));
  p.drawLine(from, to);
  const double a = std::atan2(to.y() - from.y(), to.x() - from.x());
  // Each head stroke is 3.5 long and turned 2.5 radians, about 143 degrees, from the shaft's
  // direction, so both point back along it. For a shaft pointing right, they go back up-left and
  // down-left.
  for (double turn : {2.5, -2.5}) {
    p.drawLine(to, to + QPointF(std::cos(a + turn) * 3.5, std::sin(a + turn) * 3.5));
  }
}

void RoundArrow(QPainter& p, const QColor& colour) {
  p.setPen(Pen(colour, 1.6));
  p.setBrush(Qt::NoBrush);
  QPainterPath arc;
  // The arc lies on the circle of radius 5 about 8,8. It starts at the top (90 degrees, point 8,3)
  // and turns 270 degrees counterclockwise to the right side, leaving the upper right quarter
  // open; the arrow drawn at the top points into that gap.
  arc.arcMoveTo(QRectF(3, 3, 10, 10), 90);
  arc.arcTo(QRectF(3, 3, 10, 10), 90, 270);
  p.drawPath(arc);
  Arrow(p, QPointF(8, 3), QPointF(10.5, 3), colour);
}

void Page(QPainter& p) {
  p.setPen(Pen(kInk));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(2.5, 1.5, 10, 13));
  p.setPen(Pen(QColor(120, 120, 140), 0.8));
  // Four grey text lines across the white page.
  for (double y : {4.5, 7.0, 9.5, 12.0}) p.drawLine(QPointF(4.5, y), QPointF(10.5, y));
}

void Contrast(QPainter& p, const QColor& dark, const QColor& light, const QString& sign) {
  p.setPen(Pen(kInk));
  p.setBrush(light);
  p.drawEllipse(QPointF(7, 8), 6, 6);
  p.setBrush(dark);
  // The pie uses the same circle as the ellipse above (centre 7,8, radius 6). Angles are in
  // sixteenths of a degree, so the span from 90 to 270 degrees fills the left half with the dark
  // colour.
  p.drawPie(QRectF(1, 2, 12, 12), 90 * 16, 180 * 16);
  if (!sign.isEmpty()) Label(p, QRectF(10, 0, 6, 7), sign, kRed, 9);
}

// Returns an empty function for an id without a drawing, which CommandIcon turns into a null icon.
Draw DrawingOf(int id) {
  switch (id) {
    case kCmdFileOpen:
      return [](QPainter& p) { Folder(p); };
    case kCmdOpenAndProcess:
      return [](QPainter& p) {
        Folder(p);
        p.setPen(Pen(kGreen.darker(130), 0.8));
        p.setBrush(kGreen);
        // A green triangle pointing right, over the folder's lower part.
        p.drawPolygon(QPolygonF({QPointF(7, 7.5), QPointF(7, 12.5), QPointF(12, 10)}));
      };
    case kCmdFileSaveAs:
      return [](QPainter& p) {
        p.setPen(Pen(kInk));
        p.setBrush(kBlue);
        // A blue square with a white band at its top and a grey panel at its bottom.
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4, 1.5, 8, 5));
        p.setBrush(QColor(200, 200, 210));
        p.drawRect(QRectF(4, 9, 8, 5.5));
      };
    case kCmdDarkAndFlat:
      return [](QPainter& p) {
        Frame(p, QRectF(1.5, 1.5, 13, 13), Qt::white);
        // The left half of the frame is filled black, so D stands white on black and F dark on
        // white.
        p.fillRect(QRectF(2, 2, 6, 12), Qt::black);
        Label(p, QRectF(1.5, 1.5, 6.5, 13), "D", Qt::white);
        Label(p, QRectF(8, 1.5, 6.5, 13), "F", kInk);
      };
    case kCmdSetup:
      return [](QPainter& p) {
        p.setPen(Pen(QColor(90, 90, 100), 2.2));
        // Eight teeth at 45 degree steps, from radius 4 to 6.8, drawn with a wide pen; the disc
        // and the white hub cover their inner ends.
        for (int i = 0; i < 8; ++i) {
          const double a = i * M_PI / 4;
          p.drawLine(QPointF(8 + std::cos(a) * 4, 8 + std::sin(a) * 4),
                     QPointF(8 + std::cos(a) * 6.8, 8 + std::sin(a) * 6.8));
        }
        p.setPen(Pen(QColor(90, 90, 100), 1.2));
        p.setBrush(QColor(180, 180, 190));
        p.drawEllipse(QPointF(8, 8), 4.5, 4.5);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8, 8), 1.8, 1.8);
      };
    case kCmdEditDateTime:
      return [](QPainter& p) {
        p.setPen(Pen(kInk));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
        p.setPen(Pen(kBlue, 1.5));
        // Two hands from the centre: one up to 3.5, one toward the lower right.
        p.drawLine(QPointF(8, 8), QPointF(8, 3.5));
        p.drawLine(QPointF(8, 8), QPointF(11.5, 9.5));
      };
    case kCmdZoomIn:
      return [](QPainter& p) { Magnifier(p, "+"); };
    case kCmdZoomNormal:
      return [](QPainter& p) { Magnifier(p, "1"); };
    case kCmdZoomOut:
      return [](QPainter& p) { Magnifier(p, "-"); };
    case kCmdViewOrientation:
      return [](QPainter& p) {
        // Both arrows start at the corner 12,13, one pointing up and one pointing left, with N
        // placed between them.
        Arrow(p, QPointF(12, 13), QPointF(12, 2.5), kGreen);
        Arrow(p, QPointF(12, 13), QPointF(1.5, 13), kGreen);
        Label(p, QRectF(5, 1, 7, 8), "N", kGreen, 7);
      };
    case kCmdViewObjectCross:
      return [](QPainter& p) {
        p.setPen(Pen(kRed, 1.6));
        // Four red strokes that leave a gap from 5.5 to 10.5 around the centre.
        p.drawLine(QPointF(1, 8), QPointF(5.5, 8));
        p.drawLine(QPointF(10.5, 8), QPointF(15, 8));
        p.drawLine(QPointF(8, 1), QPointF(8, 5.5));
        p.drawLine(QPointF(8, 10.5), QPointF(8, 15));
      };
    case kCmdStatistics:
      return [](QPainter& p) {
        p.setPen(Pen(kInk, 0.8));
        p.setBrush(kBlue);
        // Three bars, 6, 11 and 8 high, standing at y 14 just above a baseline at 14.5.
        p.drawRect(QRectF(2, 8, 3, 6));
        p.drawRect(QRectF(6.5, 3, 3, 11));
        p.drawRect(QRectF(11, 6, 3, 8));
        p.drawLine(QPointF(1, 14.5), QPointF(15, 14.5));
      };
    case kCmdToolZoom:
      return [](QPainter& p) { Magnifier(p, QString()); };
    case kCmdToolMove:
      return [](QPainter& p) {
        for (const QPointF& to :
             {QPointF(8, 1.5), QPointF(8, 14.5), QPointF(1.5, 8), QPointF(14.5, 8)}) {
          // Four arrows from the centre to the middle of each edge.
          Arrow(p, QPointF(8, 8), to, kInk);
        }
      };
    case kCmdToolSelect:
      return [](QPainter& p) {
        // A dashed QPen with Qt's default cap and join, unlike Pen().
        p.setPen(QPen(kInk, 1.2, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(2.5, 3.5, 11, 9));
      };
    case kCmdRemoveSelection:
      return [](QPainter& p) {
        p.setPen(QPen(kInk, 1.2, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(1.5, 2.5, 11, 9));
        p.setPen(Pen(kRed, 1.8));
        // The same red cross as in kCmdCloseAllImages, at the lower right over the shifted
        // selection.
        p.drawLine(QPointF(9, 9), QPointF(14.5, 14.5));
        p.drawLine(QPointF(14.5, 9), QPointF(9, 14.5));
      };
    case kCmdCloseAllImages:
      return [](QPainter& p) {
        Frame(p, QRectF(1.5, 1.5, 9, 8), QColor(200, 215, 240));
        Frame(p, QRectF(4.5, 4.5, 9, 8), QColor(200, 215, 240));
        p.setPen(Pen(kRed, 1.8));
        p.drawLine(QPointF(9, 9), QPointF(14.5, 14.5));
        p.drawLine(QPointF(14.5, 9), QPointF(9, 14.5));
      };
    case kCmdDeleteAstrometricFiles:
      return [](QPainter& p) {
        p.setPen(Pen(kInk));
        p.setBrush(QColor(190, 190, 200));
        // A grey box under a line at 3.5 and a short line at 2, with three vertical strokes
        // inside.
        p.drawRect(QRectF(3.5, 4.5, 9, 10));
        p.drawLine(QPointF(2, 3.5), QPointF(14, 3.5));
        p.drawLine(QPointF(6.5, 2), QPointF(9.5, 2));
        for (double x : {6.0, 8.0, 10.0}) p.drawLine(QPointF(x, 6.5), QPointF(x, 12.5));
      };
    case kCmdMirror:
      return [](QPainter& p) {
        // A dotted vertical axis with an arrow pointing away from it on each side;
        // kCmdVerticalFlip draws the same turned a quarter.
        p.setPen(QPen(kInk, 1, Qt::DotLine));
        p.drawLine(QPointF(8, 1), QPointF(8, 15));
        Arrow(p, QPointF(6, 8), QPointF(1.5, 8), kBlue);
        Arrow(p, QPointF(10, 8), QPointF(14.5, 8), kBlue);
      };
    case kCmdVerticalFlip:
      return [](QPainter& p) {
        p.setPen(QPen(kInk, 1, Qt::DotLine));
        p.drawLine(QPointF(1, 8), QPointF(15, 8));
        Arrow(p, QPointF(8, 6), QPointF(8, 1.5), kBlue);
        Arrow(p, QPointF(8, 10), QPointF(8, 14.5), kBlue);
      };
    case kCmdRotate180:
      return [](QPainter& p) {
        RoundArrow(p, kBlue);
        // The text 180 at size 5 inside the round arrow; kCmdOriginalReload uses the arrow alone,
        // in green.
        Label(p, QRectF(4, 4, 8, 8), "180", kInk, 5);
      };
    case kCmdOriginalReload:
      return [](QPainter& p) { RoundArrow(p, kGreen); };
    case kCmdInvert:
      return [](QPainter& p) { Contrast(p, Qt::black, Qt::white, QString()); };
    case kCmdInvertAll:
      return [](QPainter& p) {
        // save and restore keep the two scaled copies independent. Each disc of radius 6 shrinks
        // to 4.2; the first is centred near 2.9,3.6 and the second near 9.9,10.6.
        p.save();
        p.translate(-2, -2);
        p.scale(0.7, 0.7);
        Contrast(p, Qt::black, Qt::white, QString());
        p.restore();
        p.save();
        p.translate(5, 5);
        p.scale(0.7, 0.7);
        Contrast(p, Qt::black, Qt::white, QString());
        p.restore();
      };
    case kCmdLighten:
      return [](QPainter& p) {
        p.setPen(Pen(QColor(210, 150, 0), 1.3));
        // Eight rays from radius 5 to 7 around a yellow disc of radius 3.5; the disc is outlined
        // with the rays' pen.
        for (int i = 0; i < 8; ++i) {
          const double a = i * M_PI / 4;
          p.drawLine(QPointF(8 + std::cos(a) * 5, 8 + std::sin(a) * 5),
                     QPointF(8 + std::cos(a) * 7, 8 + std::sin(a) * 7));
        }
        p.setBrush(QColor(255, 220, 60));
        p.drawEllipse(QPointF(8, 8), 3.5, 3.5);
      };
    case kCmdDarken:
      return [](QPainter& p) {
        p.setPen(Pen(kInk));
        p.setBrush(QColor(60, 60, 90));
        QPainterPath moon;
        moon.addEllipse(QPointF(8, 8), 6, 6);
        QPainterPath bite;
        bite.addEllipse(QPointF(11, 6), 5, 5);
        // Subtracting a disc shifted up and to the right leaves a crescent on the lower left.
        p.drawPath(moon.subtracted(bite));
      };
    case kCmdMoreContrast:
      return [](QPainter& p) { Contrast(p, Qt::black, Qt::white, "+"); };
    case kCmdLessContrast:
      return [](QPainter& p) { Contrast(p, QColor(110, 110, 110), QColor(170, 170, 170), "-"); };
    case kCmdHistogram:
      return [](QPainter& p) {
        p.setPen(Pen(kInk, 0.8));
        p.setBrush(QColor(90, 90, 90));
        const double heights[] = {2, 5, 10, 12, 8, 4, 2};
        // Seven bars, each 2 wide, starting at x 1.5 and standing on y 14: the first is 2 high and
        // the fourth 12.
        for (int i = 0; i < 7; ++i) p.drawRect(QRectF(1.5 + i * 2, 14 - heights[i], 2, heights[i]));
      };
    case kCmdGradient:
      return [](QPainter& p) {
        QLinearGradient ramp(0, 0, 16, 16);
        ramp.setColorAt(0, Qt::white);
        ramp.setColorAt(1, Qt::black);
        // QColor() is invalid, so the frame is only an outline, and the diagonal ramp from white
        // at the top left to black at the bottom right fills its inside.
        Frame(p, QRectF(1.5, 1.5, 13, 13), QColor());
        p.fillRect(QRectF(2, 2, 12, 12), ramp);
      };
    case kCmdAutoFlat:
      return [](QPainter& p) {
        // Bright at the centre and grey 90 at radius 8. The square's corners lie about 8.5 from
        // the centre, beyond the gradient's end, so they come out darkest.
        QRadialGradient vignette(QPointF(8, 8), 8);
        vignette.setColorAt(0, Qt::white);
        vignette.setColorAt(1, QColor(90, 90, 90));
        Frame(p, QRectF(1.5, 1.5, 13, 13), QColor());
        p.fillRect(QRectF(2, 2, 12, 12), vignette);
        Label(p, QRectF(2, 2, 12, 12), "F", kBlue, 8);
      };
    case kCmdHotPixels:
      return [](QPainter& p) {
        Frame(p, QRectF(1.5, 1.5, 13, 13), kSky);
        // With no pen, the four red squares are 1.5 pixels across and have no outline.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 80, 80));
        for (const QPointF& c : {QPointF(4, 5), QPointF(10, 4), QPointF(7, 10), QPointF(12, 12)}) {
          p.drawRect(QRectF(c, QSizeF(1.5, 1.5)));
        }
      };
    case kCmdBlinkAll:
      return [](QPainter& p) {
        // Two overlapping dark frames, with a yellow dot where they overlap and a white dot in the
        // front frame only.
        Frame(p, QRectF(1.5, 1.5, 9, 9), kSky);
        Frame(p, QRectF(5.5, 5.5, 9, 9), kSky);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 230, 0));
        p.drawEllipse(QPointF(9, 9), 1.5, 1.5);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(12, 12), 1, 1);
      };
    case kCmdAlignAll:
      return [](QPainter& p) {
        Frame(p, QRectF(1.5, 1.5, 13, 13), kSky);
        Crosshair(p, QPointF(8, 8), QColor(120, 230, 120));
      };
    case kCmdStarFinding:
      return [](QPainter& p) {
        StarShape(p, QPointF(7, 7.5), 5.5, kYellow);
        p.setPen(Pen(kRed, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(9.5, 9.5, 5, 5));
      };
    case kCmdCatalogGaia:
      return [](QPainter& p) {
        p.setPen(Pen(kBlue));
        p.setBrush(QColor(210, 230, 255));
        // A circle with a narrower ellipse inside it and two lines through the centre, one across
        // and one down.
        p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(8, 8), 3, 6.5);
        p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
        p.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
      };
    case kCmdMatching:
      return [](QPainter& p) {
        StarShape(p, QPointF(6, 6), 4.5, kYellow);
        p.setPen(Pen(kBlue, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(10, 10), 4.5, 4.5);
      };
    case kCmdFindKnownObject:
      return [](QPainter& p) {
        Crosshair(p, QPointF(7, 9), kRed);
        Arrow(p, QPointF(8, 8), QPointF(14.5, 1.5), kGreen);
      };
    case kCmdDigitalSkySurvey:
      return [](QPainter& p) {
        Frame(p, QRectF(1.5, 1.5, 13, 13), kSky);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        for (const QPointF& c : {QPointF(4, 4), QPointF(11, 5), QPointF(6, 11), QPointF(12, 12)}) {
          p.drawEllipse(c, 0.9, 0.9);
        }
        Label(p, QRectF(1.5, 1.5, 13, 13), "S", QColor(120, 180, 255), 8);
      };
    case kCmdCentroidStep1:
      // Steps 1 and 2 draw the same blue crosshair and differ only in the red digit.
      return [](QPainter& p) {
        Crosshair(p, QPointF(7, 7), kBlue);
        Label(p, QRectF(9, 8, 7, 8), "1", kRed, 8);
      };
    case kCmdRecentroidStep2:
      return [](QPainter& p) {
        Crosshair(p, QPointF(7, 7), kBlue);
        Label(p, QRectF(9, 8, 7, 8), "2", kRed, 8);
      };
    case kCmdAstrometricSolution:
      return [](QPainter& p) {
        p.setPen(Pen(QColor(120, 120, 140), 0.8));
        // Grid lines at 2, 6, 10 and 14 in both directions; kCmdCentroidAndAstrometry draws the
        // same grid with a crosshair in place of the 3.
        for (double v : {2.0, 6.0, 10.0, 14.0}) {
          p.drawLine(QPointF(v, 1.5), QPointF(v, 14.5));
          p.drawLine(QPointF(1.5, v), QPointF(14.5, v));
        }
        Label(p, QRectF(6, 6, 10, 10), "3", kRed, 9);
      };
    case kCmdCentroidAndAstrometry:
      return [](QPainter& p) {
        p.setPen(Pen(QColor(120, 120, 140), 0.8));
        for (double v : {2.0, 6.0, 10.0, 14.0}) {
          p.drawLine(QPointF(v, 1.5), QPointF(v, 14.5));
          p.drawLine(QPointF(1.5, v), QPointF(14.5, v));
        }
        Crosshair(p, QPointF(8, 8), kBlue);
      };
    case kCmdStacking:
      return [](QPainter& p) {
        for (int i = 0; i < 3; ++i) {
          // Three frames, each 2.5 further down and right. lighter(100 + 40 * i) gives factors
          // 100, 140 and 180, and 100 leaves kSky as it is.
          Frame(p, QRectF(1.5 + i * 2.5, 1.5 + i * 2.5, 8, 8), kSky.lighter(100 + 40 * i));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(10, 10), 1.3, 1.3);
      };
    case kCmdEditMpcFiles:
      return [](QPainter& p) {
        Page(p);
        p.setPen(Pen(QColor(200, 120, 0), 2.2));
        // A thick orange diagonal stroke across the page's lower right.
        p.drawLine(QPointF(8, 13), QPointF(14.5, 6.5));
      };
    default:
      return {};
  }
}

}  // namespace

QIcon CommandIcon(int commandId) {
  const Draw draw = DrawingOf(commandId);
  if (!draw) return {};
  QIcon icon;
  // Drawn for the screen's usual and double pixel density.
  for (int scale : {1, 2}) {
    // The pixmap is 16 or 32 device pixels; the pixel ratio makes both 16 logical pixels, so every
    // drawing uses the same coordinates.
    QPixmap picture(16 * scale, 16 * scale);
    picture.setDevicePixelRatio(scale);
    // A new QPixmap's contents are undefined, so it is cleared to transparent first.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    // Painting must be finished before the pixmap is handed to the icon.
    painter.end();
    icon.addPixmap(picture);
  }
  return icon;
}

}  // namespace velmora::app
