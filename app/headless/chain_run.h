// The images of one velmora-chain run: each is opened, its stars found and
// matched and its star match file and batch file written, then its batch
// file runs (Spotwell twice, the line filter, the plate reduction, the
// extractor) and its results are read back.
//
// On one thread the images are measured one after another. With more, the
// images are opened, searched and matched one after another (one frame's
// picture at a time), and the batch files of up to as many images as there
// are threads run side by side. Every file the run writes stays as a run one
// after the other writes it: each image's extractor waits for its turn, given
// once the batch runs of the images before it are over, so the reports grow
// in image order; Spotwell's seeing test file, which the images of a folder
// share, is put in place in image order; everything printed comes in image
// order as a run on one thread prints it.
#pragma once

#include <deque>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/core/settings_file.h"
#include "app/core/settings_record.h"
#include "app/headless/night_turns.h"
#include "common/large_buffer.h"
#include "pipeline/batch_files.h"
#include "pipeline/chain_run_outcome.h"
#include "pipeline/result_freshness.h"
#include "pipeline/work_file_lock.h"
#include "platform/process.h"
#include "stars/star_matcher.h"

namespace velmora::image {
class FitsImage;
}

namespace velmora::chain {

// The large buffers of one frame, handed on to the next: the matcher's
// vote grid is made once, and its pages are not cleared again for every
// frame. Each frame still gets a fresh image record and matcher. (A frame's
// picture is never held: its star search streams it from the file.)
class SpareBuffers {
 public:
  SpareBuffers();
  void LendTo(stars::StarMatcher& matcher);
  void TakeBackFrom(stars::StarMatcher& matcher);

 private:
  common::LargeBuffer<stars::VoteCount> votes_;
  bool votesLent_ = false;
};

// What one image prints, in image order: while the batch file of an earlier
// image still runs, its lines, messages and failures wait here.
class ImageConsole {
 public:
  ImageConsole(std::string image, bool live) : image_(std::move(image)), live_(live) {}
  template <typename T>
  ImageConsole& operator<<(const T& value) {
    std::ostringstream text;
    text << value;
    Print(false, text.str());
    return *this;
  }
  // A message on standard error, in its place among the lines.
  void Message(const std::string& text) { Print(true, text); }
  // Prints "  FAILED: step" and notes the step: the image failed.
  void Fail(const std::string& step);
  // Prints "  but FAILED: step" and notes the step, for a step that failed
  // although the image's lines reached the reports.
  void FailAfterMeasuring(const std::string& step);
  // Prints what waited and lets the rest through at once.
  void GoLive();
  // The failed steps, "image: step", once printed.
  std::vector<std::string> TakeFailures();
  // Whether the image failed (not only a step after its measures).
  bool failed() const { return failed_; }
  const std::string& image() const { return image_; }

 private:
  void Print(bool error, const std::string& text);
  std::string image_;
  bool live_;
  std::vector<std::pair<bool, std::string>> held_;  // (standard error, text)
  std::vector<std::string> failures_;
  bool failed_ = false;
};

// Prints a message of the program's message service on standard error: in
// its image's place while that image's lines wait.
void PrintMessage(const std::string& text);

class ChainRun {
 public:
  ChainRun(const app::SettingsRecord& settings, const app::StartupFiles& files, int plateOrder,
           std::string code, std::string runFolder);
  ~ChainRun();
  ChainRun(const ChainRun&) = delete;
  ChainRun& operator=(const ChainRun&) = delete;

  // Measures one image; its batch file may still run on return.
  void Measure(const std::string& path);
  // Waits for the batch files still running and reads their results.
  void Settle();

  std::vector<std::string> failed;  // "image: step", in image order
  std::set<std::string> failedImages;
  std::vector<std::string> reportLines;

 private:
  // How an image's batch run ended: what it gave, or why it could not run.
  struct Ended {
    pipeline::ChainRunOutcome outcome;
    std::string error;  // the runner could not be started
  };
  // An image whose batch file was started: its request, what the results are
  // read against, and the lock on its work files, held until they are read
  // and passed on to the batch runner and its programs, so that the image
  // stays taken for as long as any of them runs.
  struct Started {
    std::string path;
    std::unique_ptr<pipeline::WorkFileLock> lock;
    std::string folder, baseName;          // of the image, as its lock names it
    std::shared_ptr<const int> batchHold;  // descriptor holding the batch file (batch_run_folder.h)
    pipeline::ChainBatchInput input;
    std::string statusPath;
    std::string seeingTest;  // Spotwell's own seeing test file, or empty
    timespec since{};        // before the batch runner started
    platform::ProcessRequest request;
    size_t turn = 0;  // its place among the night's turns
    std::future<Ended> ended;
  };
  // An image of the run whose results are not printed yet, in image order.
  struct Pending {
    std::unique_ptr<ImageConsole> console;
    std::unique_ptr<Started> started;  // nothing when a step failed before its batch run
  };
  // Opens, searches and matches the image and writes its star match file
  // and batch file: the batch to start, or nothing when a step failed.
  std::optional<Started> Prepare(const std::string& path, ImageConsole& console);
  // Starts the image's batch file.
  void Start(Started& started);
  // Runs the batch file and takes its outcome, before the next image's
  // extractor may change the reports.
  Ended RunBatch(Started& started);
  // Waits for the first pending image's batch run and prints its results.
  void FinishFirst();
  void Finish(Started& started, ImageConsole& console);
  // What the run of the image's batch file gave: as the batch runner took
  // it, or, when the runner was stopped before, what reached the reports
  // since `since`.
  pipeline::ChainRunOutcome OutcomeOf(const Started& started, const platform::ProcessResult& result,
                                      const timespec& since) const;
  // Puts the seeing test file of the image's Spotwell runs in its folder.
  void PlaceSeeingTest(const Started& started) const;
  size_t BatchesRunning() const;
  void NoteFailures(ImageConsole& console);

  const app::SettingsRecord& settings_;
  const app::StartupFiles& files_;
  const int plateOrder_;
  const std::string code_;
  const std::string runFolder_;
  const size_t sideBySide_;  // batch files run at once at most
  SpareBuffers spare_;
  std::vector<std::string> batchBaseNames_;  // of this run so far
  NightTurns turns_;
  std::deque<Pending> pending_;
  // Images whose locks were let go while other batch runners were started.
  std::vector<std::pair<std::string, std::string>> letGo_;
  ImageConsole* preparing_ = nullptr;  // the console of the image being prepared
};

}  // namespace velmora::chain
