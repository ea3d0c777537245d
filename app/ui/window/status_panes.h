// The panes of the main window's status bar: 0 the cursor readout and the
// catalogue-star text, 1 a blank, 2 the zoom and the progress percentage,
// 3 the orientation, 4 the size of the active image, 5 to 7 the key
// indicators. They never draw over each other, at any window width: the
// readout has its whole width first, the small panes follow at the right as
// long as there is room, each whole or not at all, and what is left of a
// narrow window goes to the readout, whose text then gives way a whole field
// at a time, ending in " …".
#pragma once

#include <QString>
#include <QWidget>
#include <array>

class QLabel;

namespace velmora::app {

class StatusPanes : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kCount = 8;
  explicit StatusPanes(QWidget* parent = nullptr);

  void SetText(int pane, const QString& text);
  // The whole text of a pane, also while it is hidden or cut short.
  QString Text(int pane) const;
  QLabel* Pane(int pane) const { return panes_[static_cast<size_t>(pane)]; }

  // The small panes in the order they give way when the window is too
  // narrow for all of them: first those that carry nothing (the key
  // indicators, the blank), then the size of the image (its header says
  // it too), then the zoom (the picture shows its scale), the orientation
  // last (it tells how a turned or mirrored frame's pixels read).
  static constexpr std::array<int, 7> kGivingWay = {7, 6, 5, 1, 4, 2, 3};

  // The width a pane needs to show text whole, frame and indent included.
  static int WidthFor(const QLabel* pane, const QString& text);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Places the panes in the width there is and fits the readout's text.
  void Arrange();

  std::array<QLabel*, kCount> panes_{};
  std::array<QString, kCount> texts_;
  // The texts each pane is kept wide enough for, so that panes do not jump
  // about as the readout changes under the mouse.
  std::array<QString, kCount> widest_;
};

}  // namespace velmora::app
