// The frame of an image window inside the workspace; it shows the
// document's title and owns the view.
#pragma once

#include <QMdiSubWindow>

namespace velmora::app {

class CCorvalenceDoc;
class CCorvalenceView;

class CChildFrame : public QMdiSubWindow {
  Q_OBJECT
 public:
  explicit CChildFrame(CCorvalenceDoc* document, QWidget* parent = nullptr);
  ~CChildFrame() override;
  CCorvalenceView* view() const { return view_; }
  CCorvalenceDoc* document() const { return document_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  CCorvalenceDoc* document_;
  CCorvalenceView* view_;
};

}  // namespace velmora::app
