#include "status_bar_progress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <algorithm>

namespace velmora::platform {

StatusBarProgress::StatusBarProgress(QStatusBar* statusBar)
    : pane_(new QWidget), label_(new QLabel(pane_)), bar_(new QProgressBar(pane_)) {
  auto* layout = new QHBoxLayout(pane_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label_);
  layout->addWidget(bar_, 1);
  bar_->setTextVisible(true);
  bar_->setMinimumWidth(120);
  if (statusBar) statusBar->addWidget(pane_, 1);  // the status bar owns the pane
  pane_->hide();
}

// The pane belongs to the status bar once added; whichever goes first, the
// pane is deleted once.
StatusBarProgress::~StatusBarProgress() { delete pane_.data(); }

// After its window is gone the progress shows nothing.
void StatusBarProgress::Start(const std::string& caption, int range) {
  if (!pane_) return;
  label_->setText(QString::fromLocal8Bit(caption.c_str()));
  bar_->setRange(0, range > 0 ? range : 1);
  shownPercent_ = -1;
  pane_->show();
  Show(0);
}

void StatusBarProgress::Step() { Show(position_ + 1); }

void StatusBarProgress::SetPosition(int position) { Show(position); }

void StatusBarProgress::Clear() {
  if (!pane_) return;
  pane_->hide();
  label_->clear();
  bar_->reset();
  position_ = 0;
  shownPercent_ = -1;
}

// The loops run on the user-interface thread, so the bar is repainted at
// once, but only when its percentage changes.
void StatusBarProgress::Show(int position) {
  if (!pane_) return;
  position_ = position;
  bar_->setValue(std::min(position, bar_->maximum()));
  int span = bar_->maximum() - bar_->minimum();
  int percent = span > 0 ? static_cast<int>(100LL * bar_->value() / span) : 0;
  if (percent != shownPercent_) {
    shownPercent_ = percent;
    if (pane_->isVisible()) bar_->repaint();
  }
}

}  // namespace velmora::platform
