// The frame of an image window inside the workspace; it shows the
// document's title and owns the view.
#pragma once

#include <QMdiSubWindow>

namespace velmora::app {

class ImageDocument;
class ImageView;

class ImageWindow : public QMdiSubWindow {
  Q_OBJECT
 public:
  explicit ImageWindow(ImageDocument* document, QWidget* parent = nullptr);
  ~ImageWindow() override;
  ImageView* view() const { return view_; }
  ImageDocument* document() const { return document_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  ImageDocument* document_;
  ImageView* view_;
};

}  // namespace velmora::app
