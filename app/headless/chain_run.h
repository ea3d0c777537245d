// The images of one velmora-chain run, measured one after another: each is
// opened, its stars found and matched and its star match file and batch file
// written, then its batch file runs (Spotwell twice, the line filter, the
// plate reduction, the extractor) and its results are read back.
//
// With more than one thread to work with, the next image is opened, searched
// and matched while the batch file of the one before still runs: the batch
// files themselves still run one at a time and in image order, so the
// reports grow in the same order, and everything printed comes in the order
// a run without overlap prints it.
#pragma once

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

// The image-sized buffers of one frame, handed on to the next: a run of
// frames of one size makes them once, and their pages are not cleared again
// for every frame. Each frame still gets a fresh image record and matcher.
// The working picture (the display values, made the star mask in place) is
// taken back as soon as the stars are found, so that nothing scales it anew.
class SpareBuffers {
 public:
  SpareBuffers();
  void LendTo(image::FitsImage& image, stars::StarMatcher& matcher);
  void TakePicturesBackFrom(image::FitsImage& image);
  void TakeBackFrom(image::FitsImage& image, stars::StarMatcher& matcher);

 private:
  common::LargeBuffer<uint16_t> display_;
  common::LargeBuffer<stars::VoteCount> votes_;
  bool picturesLent_ = false, votesLent_ = false;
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
  // Waits for the batch file still running, if any, and reads its results.
  void Settle();

  std::vector<std::string> failed;  // "image: step", in image order
  std::set<std::string> failedImages;
  std::vector<std::string> reportLines;

 private:
  // An image whose batch file was started: its request, what the results are
  // read against, and the lock on its work files, held until they are read
  // and passed on to the batch runner and its programs, so that the image
  // stays taken for as long as any of them runs.
  struct Started {
    std::string path;
    std::unique_ptr<ImageConsole> console;
    std::unique_ptr<pipeline::WorkFileLock> lock;
    std::shared_ptr<const int> batchHold;  // descriptor holding the batch file (batch_run_folder.h)
    pipeline::ChainBatchInput input;
    std::string statusPath;
    timespec since{};  // before the batch runner started
    platform::ProcessRequest request;
    std::future<platform::ProcessResult> result;
  };
  // Opens, searches and matches the image and writes its star match file
  // and batch file: the batch to start, or nothing when a step failed.
  std::optional<Started> Prepare(const std::string& path, ImageConsole& console);
  // Waits for the image's batch file and reads its results.
  void Finish(Started& started);
  // What the run of the image's batch file gave: as the batch runner took
  // it, or, when the runner was stopped before, what reached the reports.
  pipeline::ChainRunOutcome OutcomeOf(const Started& started,
                                      const platform::ProcessResult& result) const;
  void NoteFailures(ImageConsole& console);

  const app::SettingsRecord& settings_;
  const app::StartupFiles& files_;
  const int plateOrder_;
  const std::string code_;
  const std::string runFolder_;
  const bool overlap_;
  SpareBuffers spare_;
  std::vector<std::string> batchBaseNames_;  // of this run so far
  std::optional<Started> running_;
  ImageConsole* preparing_ = nullptr;  // the console of the image being prepared
};

}  // namespace velmora::chain
