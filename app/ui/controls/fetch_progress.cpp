#include "app/ui/controls/fetch_progress.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <limits>
#include <thread>

namespace velmora::app {

platform::HttpFetchResult FetchWithProgress(const std::string& address,
                                            const platform::HttpReadLimits& limits) {
  if (qApp == nullptr || QThread::currentThread() != qApp->thread()) {
    return platform::HttpFetch(address, limits);
  }
  std::atomic<bool> cancel{false};
  std::atomic<std::size_t> received{0};
  platform::HttpFetchResult result;
  QEventLoop wait;

  std::atomic<bool> done{false};
  QProgressDialog progress(QApplication::activeWindow());
  progress.setObjectName("fetchProgress");
  progress.setWindowTitle("Internet");
  progress.setWindowModality(Qt::ApplicationModal);
  progress.setCancelButtonText("Stop");
  progress.setRange(0, 0);  // the size of an answer is seldom known before it ends
  progress.setMinimumDuration(std::numeric_limits<int>::max());  // shown below, by hand
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  const QString host = QUrl(QString::fromStdString(address)).host();
  const auto label = [&] {
    const double kilobytes = static_cast<double>(received.load()) / 1000.0;
    progress.setLabelText(QString("Waiting for %1 ...\n%2 kB received")
                              .arg(host.isEmpty() ? QString("the service") : host)
                              .arg(kilobytes, 0, 'f', 1));
  };
  label();
  QObject::connect(&progress, &QProgressDialog::canceled, [&cancel] { cancel = true; });
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, label);
  tick.start(200);

  std::thread worker([&] {
    platform::HttpFetchControl control;
    control.cancel = &cancel;
    control.progress = [&received](std::size_t bytes) { received = bytes; };
    result = platform::HttpFetch(address, limits, control);
    done = true;
    QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // A quick answer shows no window; the user's input waits meanwhile, so no
  // other command starts in the middle of this one.
  QTimer::singleShot(kFetchProgressDelayMs, &wait, &QEventLoop::quit);
  wait.exec(QEventLoop::ExcludeUserInputEvents);
  if (!done) {
    // The progress window is modal: input reaches only its Stop.
    progress.show();
    if (!done) wait.exec();
  }
  worker.join();
  return result;
}

ScopedFetchProgress::ScopedFetchProgress()
    : previous_(platform::SetHttpFetchRunner(&FetchWithProgress)) {}

ScopedFetchProgress::~ScopedFetchProgress() { platform::SetHttpFetchRunner(previous_); }

}  // namespace velmora::app
