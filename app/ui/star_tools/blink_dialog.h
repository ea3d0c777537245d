// The blink comparator: the open images shown one after another in the same
// place through the current document's display bitmap, with zoom, scroll,
// display levels, star-pattern alignment ("Auto Align"), whole-pixel shifts
// of single frames and a red cross marking the moving object on each frame.
// It works on copies of the documents' display bytes; "OK" gives every
// document its own display back.
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>
#include <vector>

#include "image/display_bitmap.h"

class QCheckBox;
class QKeyEvent;
class QListWidget;
class QPushButton;
class QSlider;

namespace velmora::app {

class ImageDocument;

class BlinkDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kMaxFrames = 50;
  static constexpr int kViewLeft = 166;

  BlinkDialog(ImageDocument& current, QWidget* parent = nullptr);

  int exec() override;
  bool OnInitDialog();
  bool CheckAndRecordFrames();
  void ShowFrame(int i);
  void RedrawBlinkView();
  void ApplyIntegerShift(int i);
  void ToggleBlink();
  void AutoAlign();
  void RestoreDocuments();
  void OnOK();
  void Previous();
  void Next();
  // The timer's step: the next selected entry, wrapping round.
  void StepToNextSelected();
  // The manual shift buttons: dx, dy of +1 or -1 (times 10 with Ctrl).
  void ShiftShown(int dx, int dy);
  void RemoveAllCrosses();
  void LevelCommand(void (ImageDocument::*command)());
  void ZoomIn();
  void ZoomOut();
  void SetSpeed(int speed);
  int BlinkInterval() const { return std::abs(speed - 850); }
  // A left click at a client pixel (marks) and a right click (clears).
  void ClickAt(int x, int y, bool left);

  struct Frame {
    ImageDocument* document = nullptr;
    QString title;
    std::vector<uint8_t> unshifted, shifted;
    image::Palette palette{};
    int shiftX = 0, shiftY = 0;
    double markX = 0, markY = 0;
  };
  std::vector<Frame> frames;
  int shown = 0;
  bool blinking = false, aligned = false, applyToAll = true, controlHeld = false;
  int speed = 350;
  float viewZoom = 1.0f;
  int offsetX = 0, offsetY = 0;
  int viewWidth = 800, viewHeight = 600;
  image::IndexedBitmap view;

  QListWidget* list() const { return list_; }
  QPushButton* Button(const char* name) const;
  QSlider* speedSlider() const { return speed_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void reject() override;

 private:
  // Every key press of the dialog, whatever has the focus.
  bool OnKey(QKeyEvent& key);
  bool ControlDown() const;
  void DrawMarkCross();
  bool Selected(int i) const;

  ImageDocument& current_;
  QString currentTitle_;
  std::vector<uint8_t> currentBits_;
  image::Palette currentPalette_{};
  QListWidget* list_;
  QSlider *speed_, *scrollX_, *scrollY_;
  QCheckBox* applyAll_;
  QTimer timer_;
  bool keyGuard_ = false;
  bool restored_ = false;
};

}  // namespace velmora::app
