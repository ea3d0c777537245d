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
  // Closes the window without asking about unsaved changes (the caller asked).
  void CloseWithoutAsking();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  ImageDocument* document_;
  ImageView* view_;
  bool askBeforeClosing_ = true;
};

}  // namespace velmora::app
