// Progress of long loops in a status-bar pane: a caption label and a
// progress bar, hidden while nothing runs.
#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/progress.h"

class QLabel;
class QProgressBar;
class QStatusBar;

namespace velmora::platform {

class StatusBarProgress : public Progress {
 public:
  explicit StatusBarProgress(QStatusBar* statusBar);
  ~StatusBarProgress() override;

  void Start(const std::string& caption, int range) override;
  void Step() override;
  void SetPosition(int position) override;
  void Clear() override;

  QWidget* pane() const { return pane_; }
  QLabel* label() const { return label_; }
  QProgressBar* bar() const { return bar_; }

 private:
  void Show(int position);

  QPointer<QWidget> pane_;
  QLabel* label_;
  QProgressBar* bar_;
  int position_ = 0;
  int shownPercent_ = -1;
};

}  // namespace velmora::platform
