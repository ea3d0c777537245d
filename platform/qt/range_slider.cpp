/*
 * Draws a two-thumb range on a horizontal track and converts between values and pixel columns
 * through XOf and ValueAt, which leave kThumbWidth pixels at each end. A mouse press sets drag_ to
 * the part being moved. Mouse moves and arrow keys then call MoveRangeTo, which stores the range,
 * repaints and emits rangeChanged; SetRange stores and repaints without emitting.
 */
#include "platform/qt/range_slider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace velmora::platform {

RangeSlider::RangeSlider(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setMinimumHeight(18);
}

void RangeSlider::SetMinMax(double minimum, double maximum) {
  min_ = std::min(minimum, maximum);
  max_ = std::max(minimum, maximum);
  // Reapplying the current range repaints against the new limits; the stored values are not
  // clamped.
  SetRange(left_, right_);
}

void RangeSlider::SetRange(double left, double right) {
  // Values set by the program are kept as given (only a drag is held within
  // the limits), so a range read back is the range set.
  if (left > right) std::swap(left, right);
  left_ = left;
  right_ = right;
  update();
}

void RangeSlider::GetRange(double& left, double& right) const {
  left = left_;
  right = right_;
}

void RangeSlider::MoveRangeTo(double left, double right) {
  SetRange(left, right);
  emit rangeChanged();
}

int RangeSlider::XOf(double value) const {
  value = std::clamp(value, min_, max_);
  // usable is the track width between the two end margins, at least 1 so the division below never
  // divides by zero. Example: a width of 216 gives 200, so with limits 0..10 the value 5 lands at
  // 8 + 100 = 108.
  const int usable = std::max(1, width() - 2 * kThumbWidth);
  // When the limits are equal, every value maps to the left margin.
  const double span = max_ > min_ ? max_ - min_ : 1.0;
  return kThumbWidth + static_cast<int>(std::lround((value - min_) / span * usable));
}

double RangeSlider::ValueAt(int x) const {
  const int usable = std::max(1, width() - 2 * kThumbWidth);
  // This reverses XOf without clamping: a column left of the margin gives a value below min_,
  // which callers clamp. Example: column 108, with a width of 216 and limits 0..10, gives 5.
  return min_ + static_cast<double>(x - kThumbWidth) / usable * (max_ - min_);
}

void RangeSlider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& colours = palette();
  const int mid = height() / 2;
  painter.fillRect(QRect(kThumbWidth, mid - 2, width() - 2 * kThumbWidth, 4),
                   colours.color(QPalette::Mid));
  const int xl = XOf(left_), xr = XOf(right_);
  painter.fillRect(QRect(xl, mid - 3, std::max(1, xr - xl), 6), colours.color(QPalette::Highlight));
  for (int x : {xl, xr}) {
    // The left thumb occupies the 8 pixels just left of its column and the right thumb the 8
    // pixels just right of its column, so the band is never covered; mousePressEvent tests these
    // same spans.
    const QRect thumb(x - kThumbWidth / 2 - (x == xl ? kThumbWidth / 2 : -kThumbWidth / 2), 1,
                      kThumbWidth, height() - 2);
    painter.fillRect(thumb, colours.color(QPalette::Button));
    painter.setPen(colours.color(QPalette::Dark));
    painter.drawRect(thumb.adjusted(0, 0, -1, -1));
  }
  if (hasFocus()) {
    painter.setPen(QPen(colours.color(QPalette::Highlight), 1, Qt::DotLine));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void RangeSlider::mousePressEvent(QMouseEvent* event) {
  const int x = static_cast<int>(event->position().x());
  const int xl = XOf(left_), xr = XOf(right_);
  if (x <= xl && x >= xl - kThumbWidth) {
    drag_ = Drag::Left;
  } else if (x >= xr && x <= xr + kThumbWidth) {
    drag_ = Drag::Right;
  } else if (x > xl && x < xr) {
    drag_ = Drag::Band;
    // dragOffset_ keeps the grab point's distance from the left end, so the band does not jump
    // under the cursor.
    dragOffset_ = ValueAt(x) - left_;
  } else {
    // A click beside the range pulls the nearer end there.
    drag_ = std::abs(x - xl) < std::abs(x - xr) ? Drag::Left : Drag::Right;
    // The move handler runs at once, so the chosen end jumps to the click and rangeChanged is
    // sent.
    mouseMoveEvent(event);
  }
}

void RangeSlider::mouseMoveEvent(QMouseEvent* event) {
  const double value = std::clamp(ValueAt(static_cast<int>(event->position().x())), min_, max_);
  switch (drag_) {
    case Drag::Left:
      // Each end stops at the other, which keeps left <= right.
      MoveRangeTo(std::min(value, right_), right_);
      break;
    case Drag::Right:
      MoveRangeTo(left_, std::max(value, left_));
      break;
    case Drag::Band: {
      const double span = right_ - left_;
      // The span is kept, and the left end is held so that neither end leaves the limits.
      const double left = std::clamp(value - dragOffset_, min_, max_ - span);
      MoveRangeTo(left, left + span);
      break;
    }
    case Drag::None:
      break;
  }
}

void RangeSlider::mouseReleaseEvent(QMouseEvent*) { drag_ = Drag::None; }

void RangeSlider::keyPressEvent(QKeyEvent* event) {
  // Each arrow key shifts the whole range by a hundredth of the limits, keeping its span. Example:
  // with limits 0..50 each step is 0.5.
  const double step = (max_ - min_) / 100.0;
  const double span = right_ - left_;
  if (event->key() == Qt::Key_Left) {
    // At min_ the range stops moving instead of shrinking.
    const double left = std::max(min_, left_ - step);
    MoveRangeTo(left, left + span);
  } else if (event->key() == Qt::Key_Right) {
    const double right = std::min(max_, right_ + step);
    MoveRangeTo(right - span, right);
  } else {
    QWidget::keyPressEvent(event);
  }
}

}  // namespace velmora::platform
