// "Object Editor Parameter": places one marked object exactly and sets its
// measuring outline (a stadium of length, width and angle) over a magnified
// piece of the image. The marking tool fills the public members, runs the
// dialog and reads them back (see ObjectEditor in object_editor.h).
#pragma once

#include <QDialog>
#include <QString>

#include "image/display_bitmap.h"

class QCheckBox;
class QLineEdit;

namespace velmora::app {

class ImageDocument;

class ObjectEditorDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ObjectEditorDialog(QWidget* parent = nullptr);
  ~ObjectEditorDialog() override;

  ImageDocument* document = nullptr;
  QString hiddenName;
  QString objectName;
  int deleteRequested = 0;
  int primary = 0;
  int primaryLocked = 0;
  double startX = 0, startY = 0;
  double posX = 0, posY = 0;
  double trailLength = 0, trailWidth = 0, trailAngle = 0;
  int editHasFocus = 0;
  float zoom = 1.0f;
  int csvRequested = 0;
  QString xText, yText, widthText, lengthText, angleText;

  static constexpr int kViewWidth = 430, kViewHeight = 350, kViewLeft = 190, kViewTop = 70;

  int exec() override;
  void OnInitDialog();
  void OnPrimaryObject();
  void OnAddModify();
  void OnCreateCsvFile();
  void OnDeleteObject();
  void OnSwapNumberFormat();
  // Position and outline steps (buttons and arrow keys).
  void StepX(int sign);
  void StepY(int sign);
  void StepWidth(int sign);
  void StepLength(int sign);
  void StepAngle(int sign);
  // A typed value taking effect (the edit lost the focus).
  void EditFinished(const QLineEdit* edit);
  // A click at a client pixel of the dialog.
  void ClickAt(int mx, int my);
  void ZoomInView();
  void ZoomOutView();

  // The magnified view and the overlay as last drawn.
  const image::IndexedBitmap& viewImage() const { return view_; }
  const image::IndexedBitmap& overlayImage() const { return overlay_; }
  QLineEdit* nameEdit() const { return name_; }
  QLineEdit* xEdit() const { return x_; }
  QLineEdit* yEdit() const { return y_; }
  QLineEdit* widthEdit() const { return width_; }
  QLineEdit* lengthEdit() const { return length_; }
  QLineEdit* angleEdit() const { return angle_; }

  // The outline's line segments (centre, length, width, angle in degrees),
  // end points cut to whole pixels: chords of both round ends, then the two
  // straight sides.
  struct Segment {
    int x0, y0, x1, y1;
  };
  static std::vector<Segment> ApertureOutline(double cx, double cy, double length, double width,
                                              double angleDegrees);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void ReadEdits();
  void ShowTexts();
  void RenderZoomedView();
  void DrawOverlay();
  void AfterChange();
  // Every key press of the dialog, whatever has the focus.
  bool OnKey(QKeyEvent& key);

  QLineEdit *name_, *hidden_, *x_, *y_, *width_, *length_, *angle_;
  QCheckBox* primaryBox_;
  image::IndexedBitmap view_, overlay_;
};

}  // namespace velmora::app
