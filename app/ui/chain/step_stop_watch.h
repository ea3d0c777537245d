// Esc, and a Stop button, while a long step runs on the window's thread:
// the catalogue matching, and in "Open and Process" the reading of a frame
// and its star search. The step asks StopRequested between pairs or rows;
// the watch then takes the pending input in, at once and then at most
// every 20 ms. Input events that arrive meanwhile are dropped (they would
// act on half-made work); an Esc among them stops the step. The stop keys
// are still handed to the run of "Open and Process" around it, which must
// stop after this image. Input is watched only while it is taken in, so a
// message box the step shows takes its keys and clicks as always.
//
// While it lives the watch is also the check of platform::StopRequested()
// on its thread, which the reading and the star search ask.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "platform/stop_request.h"

class QProgressDialog;

namespace velmora::app {

// The progress window of a step that takes longer than a moment: its
// title and what it says the step does. Its Stop does what Esc does.
struct StepWindowTexts {
  QString title;
  QString label;
};

// The catalogue matching's progress window.
StepWindowTexts MatchingWindowTexts();

class StepStopWatch : public QObject {
 public:
  explicit StepStopWatch(std::optional<StepWindowTexts> window = std::nullopt);
  ~StepStopWatch() override;
  StepStopWatch(const StepStopWatch&) = delete;
  StepStopWatch& operator=(const StepStopWatch&) = delete;

  bool StopRequested();
  // Whether an Esc or the Stop has been seen, without looking at the input.
  bool Stopped() const { return stop_; }
  // The progress window, once shown (tests press its Stop).
  QProgressDialog* Window() const { return window_.get(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Stop();
  bool InWindow(QObject* watched) const;
  void ShowWindow();

  bool stop_ = false;
  bool polledOnce_ = false;
  QElapsedTimer started_, polled_;
  std::optional<StepWindowTexts> windowTexts_;
  std::unique_ptr<QProgressDialog> window_;
  platform::StopCheckScope stopCheck_;
};

// How long a step runs before its progress window shows, and how often it
// looks at the input, in milliseconds.
inline constexpr int kStepProgressDelayMs = 400;
inline constexpr int kStepInputIntervalMs = 20;

}  // namespace velmora::app
