// The images of one velmora-chain run: each is opened, its stars found and
// matched and its star match file and batch file written, then its batch
// file runs (Spotwell twice, the line filter, the plate reduction, the
// extractor) and its results are read back.
//
// On one thread the images are measured one after another. With more, a few
// images are opened, searched and matched at once, each on its share of the
// threads, and the batch file of each is started as soon as it and the
// images before it are prepared, up to as many side by side as there are
// threads. Every file the run writes stays as a run one after the other
// writes it: the images take their work files' locks in image order, their
// batch files are named and written in image order, each image's extractor
// waits for its turn, given once the batch runs of the images before it are
// over, so the reports grow in image order; Spotwell's seeing test file,
// which the images of a folder share, is put in place in image order;
// everything printed comes in image order as a run on one thread prints it.
#pragma once

#include <condition_variable>
#include <deque>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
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
#include "pipeline/prepared_frame.h"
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
  // Prints what waited and lets the rest through at once. (The image may be
  // printing on another thread meanwhile.)
  void GoLive();
  // The failed steps, "image: step", once printed.
  std::vector<std::string> TakeFailures();
  // Whether the image failed (not only a step after its measures).
  bool failed() const { return failed_; }
  const std::string& image() const { return image_; }

 private:
  void Print(bool error, const std::string& text);
  std::string image_;
  std::mutex mutex_;  // over live_ and held_
  bool live_;
  std::vector<std::pair<bool, std::string>> held_;  // (standard error, text)
  std::vector<std::string> failures_;
  bool failed_ = false;
};

// Prints a message of the program's message service on standard error: in
// its image's place while that image's lines wait (the image being prepared
// on the calling thread).
void PrintMessage(const std::string& text);

class ChainRun {
 public:
  ChainRun(const app::SettingsRecord& settings, const app::StartupFiles& files, int plateOrder,
           std::string code, std::string runFolder);
  ~ChainRun();
  ChainRun(const ChainRun&) = delete;
  ChainRun& operator=(const ChainRun&) = delete;

  // Measures the images in order; their batch files may still run on
  // return. An image with a refusal (refusals[i] not empty) fails with it
  // before anything of it is read or written.
  void Measure(const std::vector<std::string>& paths,
               const std::vector<std::string>& refusals = {});
  // Waits for the batch files still running and reads their results.
  void Settle();

  std::vector<std::string> failed;  // "image: step", in image order
  size_t imagesFailed = 0;          // each naming of an image apart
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
    // The frame's file as it was read: its batch file measures it only
    // while the file under its name is still this one.
    pipeline::PreparedFrame frame;
    std::unique_ptr<pipeline::WorkFileLock> lock;
    std::string folder, baseName;          // of the image, as its lock names it
    std::shared_ptr<const int> batchHold;  // descriptor holding the batch file (batch_run_folder.h)
    pipeline::ChainBatchInput input;
    std::string batch, log;  // the batch file's text, the run's log
    std::string batchFile;   // its path in the run folder
    std::string statusPath;
    // Where the extractor leaves its notes.
    std::string notesPath;
    std::string seeingTest;  // Spotwell's own seeing test file, or empty
    // How the frame's date was come by when its header gives no card of the
    // observation (FitsImage::FileDateCaveat), told with its measures.
    std::string dateCaveat;
    timespec since{};  // before the batch runner started
    platform::ProcessRequest request;
    size_t turn = 0;  // its place among the night's turns
    std::future<Ended> ended;
  };
  // An image of the run whose results are not printed yet, in image order.
  struct Pending {
    std::unique_ptr<ImageConsole> console;
    std::unique_ptr<Started> started;  // nothing when a step failed before its batch run
  };
  // An image being prepared, in image order: on the calling thread, or,
  // side by side, on a thread of its own.
  struct Preparing {
    size_t index = 0;  // in the run
    std::string path;
    std::string refusal;  // why it fails before anything is done, or empty
    std::unique_ptr<ImageConsole> console;
    bool ownThread = false;  // side by side: prepared on a thread of its own
    std::future<std::optional<Started>> prepared;
    // Side by side, under orderMutex_: its preparation has ended; its lock
    // is taken by another run and the images before it are to end first.
    bool done = false, wantsEarlierOver = false;
    bool lockTurnPassed = false;  // its own thread's
    // The lock it took, when its preparation failed after taking it.
    std::optional<std::pair<std::string, std::string>> lockLetGo;
  };
  void MeasureOneAfterAnother(const std::string& path, const std::string& refusal);
  // Starts the preparation of the next image on a thread of its own.
  void StartPreparing(const std::string& path, const std::string& refusal);
  // Waits for the first image being prepared, ending the batch runs of the
  // images before it when it asks for that.
  std::optional<Started> WaitPrepared(Preparing& frame);
  // Starts the prepared image's batch file (once fewer than sideBySide_
  // run), or notes why it cannot run; the image then waits for its turn to
  // be printed.
  void Launch(std::unique_ptr<Preparing> frame, std::optional<Started> prepared);
  // Opens, searches and matches the image and writes its star match file:
  // the batch to start, or nothing when a step failed.
  std::optional<Started> Prepare(Preparing& frame);
  // The image's lock, taken in image order: side by side, an image of the
  // run before it that has the same work files takes them first.
  std::unique_ptr<pipeline::WorkFileLock> TakeLock(Preparing& frame, const std::string& folder,
                                                   const std::string& baseName);
  void PassLockTurn(Preparing& frame);
  // Names and writes the image's batch file, in image order; false when
  // it cannot be written (the image failed).
  bool WriteBatchFile(Started& started, ImageConsole& console);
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
  // Puts the seeing test file of the image's Spotwell runs in its folder;
  // why it could not, or nothing.
  std::optional<std::string> PlaceSeeingTest(const Started& started) const;
  size_t BatchesRunning() const;
  void NoteFailures(ImageConsole& console);
  std::unique_ptr<SpareBuffers> TakeSpareBuffers();
  void GiveBackSpareBuffers(std::unique_ptr<SpareBuffers> spare);

  const app::SettingsRecord& settings_;
  const app::StartupFiles& files_;
  const int plateOrder_;
  const std::string code_;
  const std::string runFolder_;
  const size_t sideBySide_;  // batch files run at once at most
  // Side by side: images prepared at once at most, and the threads each
  // of them works on.
  const size_t preparers_;
  const int preparationThreads_;
  std::vector<std::string> batchBaseNames_;  // of this run so far
  NightTurns turns_;
  std::deque<Pending> pending_;
  // Images whose locks were let go while other batch runners were started.
  std::vector<std::pair<std::string, std::string>> letGo_;
  size_t imagesNamed_ = 0;  // images of the run whose preparation began

  std::mutex orderMutex_;
  std::condition_variable orderChanged_;
  std::vector<std::unique_ptr<SpareBuffers>> spares_;  // not lent out
  size_t locksTaken_ = 0;   // images past the taking of their lock, in image order
  size_t imagesOver_ = 0;   // images whose results are printed, in image order
  bool abandoned_ = false;  // left early: no image waits for another
  // Last: its preparations, which use all of the above, end first.
  std::deque<std::unique_ptr<Preparing>> preparing_;
};

}  // namespace velmora::chain
