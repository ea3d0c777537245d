// RangeSlider: a horizontal slider with two thumbs that choose a range
// (left <= right) within its limits. Dragging a thumb moves it, dragging
// the band between them moves both; every change sends rangeChanged, the
// registered change notification of the control.
#pragma once

#include <QWidget>

namespace velmora::platform {

class RangeSlider : public QWidget {
  Q_OBJECT
 public:
  // The name under which the control registers its change notification.
  static constexpr const char* kRangeChangedMessage =
      "RANGE_CHANGED{2E7439A4-12DB-42a2-BB95-3462B3EC39CE}CRangeSlider";

  explicit RangeSlider(QWidget* parent = nullptr);

  // The limits of a drag; values already set are kept.
  void SetMinMax(double minimum, double maximum);
  // Sets the values (in order); no notification.
  void SetRange(double left, double right);
  void GetRange(double& left, double& right) const;
  double left() const { return left_; }
  double right() const { return right_; }
  double minimum() const { return min_; }
  double maximum() const { return max_; }
  // In the inverted mode the values are kept negated (the control shows
  // the range from its right end).
  void SetInvertedMode(bool inverted) { inverted_ = inverted; }
  bool invertedMode() const { return inverted_; }

  // Moves the range as a user drag would, and notifies.
  void MoveRangeTo(double left, double right);

  QSize sizeHint() const override { return {200, 22}; }

 signals:
  void rangeChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  enum class Drag { None, Left, Right, Band };
  static constexpr int kThumbWidth = 8;
  int XOf(double value) const;
  double ValueAt(int x) const;
  Drag drag_ = Drag::None;
  double dragOffset_ = 0;
  double min_ = 0, max_ = 1;
  double left_ = 0, right_ = 1;
  bool inverted_ = false;
};

}  // namespace velmora::platform
