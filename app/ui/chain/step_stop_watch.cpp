#include "app/ui/chain/step_stop_watch.h"

#include <QApplication>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QWidget>
#include <QWindow>

#include "app/ui/chain/stop_key_watch.h"

namespace velmora::app {

StepWindowTexts MatchingWindowTexts() {
  return {"Matching", "Matching the found stars with the catalogue stars ..."};
}

StepStopWatch::StepStopWatch(std::optional<StepWindowTexts> window)
    : windowTexts_(std::move(window)), stopCheck_([this] { return StopRequested(); }) {
  started_.start();
  polled_.start();
}

StepStopWatch::~StepStopWatch() = default;

bool StepStopWatch::StopRequested() {
  if (!qApp || stop_) return stop_;
  // Looking at the queue for every pair or row would cost more than the
  // step; the first look is at once, for a key pressed before the step.
  if (polledOnce_ && polled_.elapsed() < kStepInputIntervalMs) return stop_;
  polledOnce_ = true;
  polled_.restart();
  if (windowTexts_ && !window_ && started_.elapsed() >= kStepProgressDelayMs) ShowWindow();
  qApp->installEventFilter(this);
  QCoreApplication::processEvents();
  qApp->removeEventFilter(this);
  // The window closed by other means than its Stop counts as Stop.
  if (window_ && window_->wasCanceled() && !stop_) Stop();
  return stop_;
}

void StepStopWatch::ShowWindow() {
  window_ = std::make_unique<QProgressDialog>(QApplication::activeWindow());
  window_->setObjectName("matchingProgress");
  window_->setWindowTitle(windowTexts_->title);
  window_->setWindowModality(Qt::ApplicationModal);
  window_->setLabelText(windowTexts_->label);
  window_->setCancelButtonText("Stop");
  window_->setRange(0, 0);
  window_->setMinimumDuration(0);
  window_->setAutoClose(false);
  window_->setAutoReset(false);
  connect(window_.get(), &QProgressDialog::canceled, this, [this] { Stop(); });
  window_->show();
}

void StepStopWatch::Stop() {
  stop_ = true;
  // The run of "Open and Process" around the step stops after this image,
  // as it does for Esc.
  if (StopKeyWatch* run = StopKeyWatch::Current()) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    run->Note(press);
    run->Note(release);
  }
}

bool StepStopWatch::InWindow(QObject* watched) const {
  if (!window_) return false;
  // A click reaches the window system's window of the dialog first, then
  // its widgets.
  if (watched == window_->windowHandle()) return true;
  for (QObject* o = watched; o; o = o->parent()) {
    if (o == window_.get()) return true;
  }
  return false;
}

bool StepStopWatch::eventFilter(QObject* watched, QEvent* event) {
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
