#include "app/ui/star_tools/matching_stop_watch.h"

#include <QApplication>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QWidget>
#include <QWindow>

#include "app/ui/chain/stop_key_watch.h"

namespace velmora::app {

MatchingStopWatch::MatchingStopWatch() {
  started_.start();
  polled_.start();
  if (qApp) qApp->installEventFilter(this);
}

MatchingStopWatch::~MatchingStopWatch() {
  if (qApp) qApp->removeEventFilter(this);
}

bool MatchingStopWatch::StopRequested() {
  if (!qApp || stop_) return stop_;
  // Looking at the queue for every pair would cost more than the vote.
  if (polled_.elapsed() < kMatchingInputIntervalMs) return stop_;
  polled_.restart();
  if (!window_ && started_.elapsed() >= kMatchingProgressDelayMs) {
    window_ = std::make_unique<QProgressDialog>(QApplication::activeWindow());
    window_->setObjectName("matchingProgress");
    window_->setWindowTitle("Matching");
    window_->setWindowModality(Qt::ApplicationModal);
    window_->setLabelText("Matching the found stars with the catalogue stars ...");
    window_->setCancelButtonText("Stop");
    window_->setRange(0, 0);
    window_->setMinimumDuration(0);
    window_->setAutoClose(false);
    window_->setAutoReset(false);
    connect(window_.get(), &QProgressDialog::canceled, this, [this] { Stop(); });
    window_->show();
  }
  QCoreApplication::processEvents();
  // The window closed by other means than its Stop counts as Stop.
  if (window_ && window_->wasCanceled() && !stop_) Stop();
  return stop_;
}

void MatchingStopWatch::Stop() {
  stop_ = true;
  // The run of "Open and Process" around the matching stops after this
  // image, as it does for Esc.
  if (StopKeyWatch* run = StopKeyWatch::Current()) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    run->Note(press);
    run->Note(release);
  }
}

bool MatchingStopWatch::InWindow(QObject* watched) const {
  if (!window_) return false;
  // A click reaches the window system's window of the dialog first, then
  // its widgets.
  if (watched == window_->windowHandle()) return true;
  for (QObject* o = watched; o; o = o->parent()) {
    if (o == window_.get()) return true;
  }
  return false;
}

bool MatchingStopWatch::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      const auto& key = static_cast<const QKeyEvent&>(*event);
      if (StopKeyWatch* run = StopKeyWatch::Current()) run->Note(key);
      if (event->type() == QEvent::KeyPress && StopKeyOf(key) == StopKey::Escape) stop_ = true;
      return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
      // Only the progress window's Stop takes a click.
      return !InWindow(watched);
    default:
      return QObject::eventFilter(watched, event);
  }
}

}  // namespace velmora::app
