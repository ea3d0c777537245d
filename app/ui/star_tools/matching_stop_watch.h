// Esc and a Stop button while the catalogue matching runs on the window's
// thread. The matching asks StopRequested between voted pairs and every few
// milliseconds of its solutions; the watch then takes the pending input in,
// at most every 20 ms. Input events that arrive meanwhile are dropped (they
// would act on a half-made match); an Esc among them stops the matching.
// The stop keys are still handed to the run of "Open and Process" around
// it, which must stop after this image. A matching that takes longer than
// a moment shows a small progress window whose Stop does what Esc does.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <memory>

class QProgressDialog;

namespace velmora::app {

class MatchingStopWatch : public QObject {
 public:
  MatchingStopWatch();
  ~MatchingStopWatch() override;
  MatchingStopWatch(const MatchingStopWatch&) = delete;
  MatchingStopWatch& operator=(const MatchingStopWatch&) = delete;

  bool StopRequested();
  // The progress window, once shown (tests press its Stop).
  QProgressDialog* Window() const { return window_.get(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Stop();
  bool InWindow(QObject* watched) const;

  bool stop_ = false;
  QElapsedTimer started_, polled_;
  std::unique_ptr<QProgressDialog> window_;
};

// How long the matching runs before its progress window shows, and how
// often it looks at the input, in milliseconds.
inline constexpr int kMatchingProgressDelayMs = 400;
inline constexpr int kMatchingInputIntervalMs = 20;

}  // namespace velmora::app
