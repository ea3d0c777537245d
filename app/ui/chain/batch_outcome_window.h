// Once the batch files a command started have all ended, a window of its own
// tells what became of them: which images were measured, with their report
// lines, which step failed, which runs were stopped before their end, and
// where each run's log is. Runs go on beside
// the program, so the window comes whenever they end, and more than one
// may be open at a time.
#pragma once

#include <QDialog>
#include <QTimer>
#include <string>

#include "app/core/pipeline_runs.h"

class QPlainTextEdit;

namespace velmora::app {

class BatchOutcomeWindow : public QDialog {
 public:
  // title: the command ("Centroid And Astrometry"); the window shows once
  // every batch of runs has left its status or lost its runner.
  BatchOutcomeWindow(const std::string& title, StartedRuns runs, QWidget* parent = nullptr);

  // Whether every batch file has ended; shows the outcome when they have.
  bool CheckEnded();
  QString text() const;

 private:
  StartedRuns runs_;
  QTimer poll_;
  QPlainTextEdit* text_;
};

// Watches the batch files a command started and shows their outcome once
// they have ended; nothing when none was started.
void ShowOutcomeWhenEnded(const std::string& title, const StartedRuns& runs);

}  // namespace velmora::app
