#include "app/headless/chain_run.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "app/core/auto_matching.h"
#include "app/core/fits_load_settings_from.h"
#include "app/core/pipeline_runs.h"
#include "app/headless/display_values_reader.h"
#include "common/printable_text.h"
#include "common/row_bands.h"
#include "common/seeing_test_file.h"
#include "image/display_bitmap.h"
#include "image/fits_image.h"
#include "image/fits_load_settings.h"
#include "image/object_list_file.h"
#include "pipeline/batch_launch.h"
#include "pipeline/batch_run_folder.h"
#include "platform/win_file.h"
#include "stars/star_matcher.h"

namespace velmora::chain {

namespace {

// Lends the spare buffers to one frame's matcher for as long as it lives.
class FrameBuffers {
 public:
  FrameBuffers(SpareBuffers& spare, stars::StarMatcher& matcher)
      : spare_(spare), matcher_(matcher) {
    spare_.LendTo(matcher_);
  }
  ~FrameBuffers() { spare_.TakeBackFrom(matcher_); }
  FrameBuffers(const FrameBuffers&) = delete;
  FrameBuffers& operator=(const FrameBuffers&) = delete;

 private:
  SpareBuffers& spare_;
  stars::StarMatcher& matcher_;
};

}  // namespace

SpareBuffers::SpareBuffers()
    : votes_(static_cast<size_t>(stars::kVoteGridSize) * stars::kVoteGridSize) {}

void SpareBuffers::LendTo(stars::StarMatcher& matcher) {
  if (!votesLent_) {
    matcher.voteGrid.swap(votes_);
    votesLent_ = true;
  }
}

void SpareBuffers::TakeBackFrom(stars::StarMatcher& matcher) {
  if (!votesLent_) return;
  matcher.voteGrid.swap(votes_);
  votesLent_ = false;
}

void ImageConsole::Fail(const std::string& step) {
  *this << "  FAILED: " << common::PrintableText(step) << "\n";
  failures_.push_back(image_ + ": " + step);
  failed_ = true;
}

void ImageConsole::FailAfterMeasuring(const std::string& step) {
  *this << "  but FAILED: " << common::PrintableText(step) << "\n";
  failures_.push_back(image_ + ": " + step);
}

namespace {
ImageConsole* activeConsole = nullptr;  // of the image being prepared
}

void PrintMessage(const std::string& text) {
  if (activeConsole) {
    activeConsole->Message(text + "\n");
  } else {
    std::cerr << text << "\n";
  }
}

void ImageConsole::Print(bool error, const std::string& text) {
  if (!live_) {
    held_.emplace_back(error, text);
  } else if (error) {
    std::cout << std::flush;
    std::cerr << text << std::flush;
  } else {
    std::cout << text << std::flush;
  }
}

void ImageConsole::GoLive() {
  if (live_) return;
  live_ = true;
  for (const auto& [error, text] : std::exchange(held_, {})) Print(error, text);
}

std::vector<std::string> ImageConsole::TakeFailures() { return std::exchange(failures_, {}); }

ChainRun::ChainRun(const app::SettingsRecord& settings, const app::StartupFiles& files,
                   int plateOrder, std::string code, std::string runFolder)
    : settings_(settings),
      files_(files),
      plateOrder_(plateOrder),
      code_(std::move(code)),
      runFolder_(std::move(runFolder)),
      sideBySide_(static_cast<size_t>(common::ThreadCountFromEnvironment())) {}

ChainRun::~ChainRun() {
  // Left early by an exception: the batch files still running are waited
  // for, so that their locks are not let go while they write.
  for (Pending& pending : pending_) {
    if (pending.started && pending.started->ended.valid()) pending.started->ended.wait();
  }
}

void ChainRun::NoteFailures(ImageConsole& console) {
  std::vector<std::string> failures = console.TakeFailures();
  if (console.failed()) failedImages.insert(console.image());
  for (std::string& failure : failures) failed.push_back(std::move(failure));
}

size_t ChainRun::BatchesRunning() const {
  return static_cast<size_t>(std::count_if(
      pending_.begin(), pending_.end(), [](const Pending& pending) { return !!pending.started; }));
}

void ChainRun::Measure(const std::string& path) {
  Pending pending{std::make_unique<ImageConsole>(path, pending_.empty()), nullptr};
  preparing_ = activeConsole = pending.console.get();
  std::optional<Started> prepared = Prepare(path, *pending.console);
  preparing_ = activeConsole = nullptr;
  if (prepared) {
    while (BatchesRunning() >= sideBySide_) FinishFirst();
    pending.started = std::make_unique<Started>(std::move(*prepared));
    Start(*pending.started);
  }
  pending_.push_back(std::move(pending));
  if (pending_.size() == 1) pending_.front().console->GoLive();
  if (sideBySide_ == 1) Settle();
  // An image that failed before its batch run is told at once when it is
  // the first.
  while (!pending_.empty() && !pending_.front().started) FinishFirst();
}

void ChainRun::Start(Started& started) {
  std::vector<std::string>& arguments = started.request.arguments;
  if (sideBySide_ > 1) {
    started.turn = turns_.Add();
    const int turn = turns_.OpenTurn(started.turn);
    if (turn >= 0) {
      arguments.insert(arguments.end() - 2, {"--turn", std::to_string(turn)});
      started.request.inheritedDescriptors.push_back(turn);
    } else {
      // Without a turn to wait for, the batch file runs once those of the
      // images before it are over.
      Settle();
    }
  }
  started.since = pipeline::BatchClockNow();
  started.ended = std::async(sideBySide_ > 1 ? std::launch::async : std::launch::deferred,
                             [this, &started] { return RunBatch(started); });
}

namespace {
bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}
}  // namespace

ChainRun::Ended ChainRun::RunBatch(Started& started) {
  Ended ended;
  try {
    const platform::ProcessResult result = platform::RunProcess(started.request);
    // Reports written before the image's turn are those of the images
    // before it; without a turn its extractor never ran.
    timespec since = started.since;
    if (sideBySide_ > 1) {
      const timespec given = turns_.GivenAt(started.turn).value_or(pipeline::BatchClockNow());
      if (Before(since, given)) since = given;
    }
    ended.outcome = OutcomeOf(started, result, since);
  } catch (const std::exception& error) {
    ended.error = error.what();
  }
  // Taken before the next image's extractor may change the reports.
  if (sideBySide_ > 1) turns_.End(started.turn);
  return ended;
}

void ChainRun::FinishFirst() {
  Pending first = std::move(pending_.front());
  pending_.pop_front();
  first.console->GoLive();
  if (first.started) Finish(*first.started, *first.console);
  NoteFailures(*first.console);
  if (!pending_.empty()) {
    pending_.front().console->GoLive();
  } else if (preparing_) {
    preparing_->GoLive();
  }
}

void ChainRun::Settle() {
  while (!pending_.empty()) FinishFirst();
  if (preparing_) preparing_->GoLive();
  // No batch runner is being started now.
  for (const auto& [folder, baseName] : std::exchange(letGo_, {})) {
    pipeline::WorkFileLock::RemoveUnheldFiles(folder, baseName);
  }
}

std::optional<ChainRun::Started> ChainRun::Prepare(const std::string& path, ImageConsole& console) {
  image::FitsImage image;
  stars::StarMatcher matcher([this] { return app::MatchSettingsFrom(settings_); });
  const FrameBuffers buffers(spare_, matcher);
  image::FitsLoadSettings loadSettings = app::FitsLoadSettingsFrom(settings_);
  console << common::PrintableText(path) << ": ";
  // An object list that cannot go on to the reports fails the image before
  // anything is measured or written (the desktop's open shows the same).
  const image::ImageFileName names = image::SplitImageFileName(path);
  if (const auto refusal =
          image::ReadObjectList(names.directory + names.baseName + ".xy").refusal) {
    console << "\n";
    console.Fail(*refusal);
    return std::nullopt;
  }
  // Opened as the document opens it: the display statistics steer the
  // star finder's threshold. Without a window no picture is made, and the
  // frame is read into its display values alone.
  stars::StreamedDetection detection;
  if (!OpenDisplayValues(image, path, loadSettings, detection)) {
    console << "FITS READ ERROR..\n";
    console.Fail("reading the image");
    return std::nullopt;
  }
  // The same batch file "Centroid And Astrometry" writes for the image,
  // with no observation note. Built before anything is written: a name
  // that a batch file cannot carry fails this image, and the others go on.
  app::RunOptions runOptions;
  runOptions.plateOrder = plateOrder_;
  const pipeline::ExtractorOptions extractor =
      app::ExtractorOptionsFor(settings_, runOptions, code_);
  Started started;
  started.path = path;
  const std::string log = image.directory + image.baseName + ".chain.log";
  // The run's log is kept like every other file the user made read-only.
  if (platform::IsReadOnly(log)) {
    console << "\n";
    console.Fail("the run's log " + log + " is read-only: it is kept as it is, and nothing is run");
    return std::nullopt;
  }
  std::string batch;
  try {
    started.input =
        app::ChainInputFor(settings_, {image.directory, image.baseName},
                           image.directory.substr(0, 2), plateOrder_, files_.reportPath, extractor);
    batch = pipeline::ImageBatch(started.input);
  } catch (const pipeline::BatchTextError& error) {
    console << "\n";
    console.Fail(std::string("image batch file: ") + error.what());
    return std::nullopt;
  }
  // From the star match file to the report lines read back, the image's
  // work files are this run's alone. Should this run's own batch file
  // still hold them (the same image named twice), it ends first.
  started.folder = image.directory;
  started.baseName = image.baseName;
  started.lock = std::make_unique<pipeline::WorkFileLock>(
      image.directory, image.baseName,
      [&] {
        console << "waiting for another run on " << image.directory << image.baseName
                << " to end . . . ";
      },
      [this] { Settle(); });
  // The search streams the frame from its file again: should that fail,
  // the image fails as an unreadable one does.
  if (!app::AutomaticStarFindingOnStream(image, {}, detection)) {
    console << "FITS READ ERROR..\n";
    console.Fail("reading the image");
    return std::nullopt;
  }
  // The matching works on the found stars.
  matcher.AllocateWorkArrays();
  uint8_t turned = 0;
  const app::MatchResult match = app::AutomaticMatching(image, matcher, turned, settings_);
  console << image.starCount << " stars, " << app::MatchOutcomeText(match.outcome) << " ("
          << match.kept << " pairs kept)" << (match.reason.empty() ? "" : ": " + match.reason)
          << "\n";
  if (const std::string step = app::FailedAutomaticStep(match); !step.empty()) {
    console.Fail(step);
    return std::nullopt;
  }
  batchBaseNames_.push_back(image.baseName);
  const std::string batchPath = runFolder_ + pipeline::ImageBatchFileNames(batchBaseNames_).back();
  try {
    if (!platform::WriteFileAtomic(batchPath, batch)) {
      console.Fail("image batch file: cannot write " + batchPath);
      return std::nullopt;
    }
  } catch (const std::exception& error) {
    console.Fail(error.what());
    return std::nullopt;
  }
  // Held from here until the runner and its programs have ended, so that
  // the run folder's batch file never looks ended while it runs.
  const int hold = pipeline::HoldBatchFile(batchPath);
  started.batchHold = std::shared_ptr<const int>(new int(hold), [](const int* fd) {
    if (*fd >= 0) ::close(*fd);
    delete fd;
  });
  started.statusPath = pipeline::BatchStatusPath(batchPath);
  const std::string name = image.directory + image.baseName;
  platform::ProcessRequest& request = started.request;
  request.program = pipeline::kBatchRunnerPath;
  request.arguments = {"--wait", "--image", name, "--status", started.statusPath};
  if (sideBySide_ > 1) {
    // Spotwell's seeing test file goes to a file of the image's own, put in
    // place in image order once its batch run is over.
    started.seeingTest = batchPath.substr(0, batchPath.size() - 4) + ".seeing";
    request.arguments.insert(request.arguments.end(), {"--seeing-test", started.seeingTest});
  }
  request.arguments.insert(request.arguments.end(),
                           {batchPath, pipeline::BatchParameters(false, runFolder_)});
  request.workingFolder = image.directory;
  request.standardInput = "/dev/null";
  request.standardOutput = log;
  request.errorToOutput = true;
  // The runner and every program it starts keep the image's lock: however
  // this program ends, no new run takes the image while one of them runs.
  // They end with it.
  request.inheritedDescriptors = started.lock->descriptors();
  if (hold >= 0) request.inheritedDescriptors.push_back(hold);
  request.endWithCaller = true;
  return started;
}

pipeline::ChainRunOutcome ChainRun::OutcomeOf(const Started& started,
                                              const platform::ProcessResult& result,
                                              const timespec& since) const {
  const std::string status = platform::ReadWholeFile(started.statusPath).value_or("");
  if (std::optional<pipeline::ChainRunOutcome> outcome = pipeline::ReadChainOutcome(status)) {
    return *outcome;
  }
  // The runner was stopped before it could take the outcome: the image is
  // still this run's, and what reached the reports is this run's lines.
  pipeline::ChainRunOutcome outcome;
  if (const std::optional<std::string> stopped = pipeline::ReadStoppedRun(status)) {
    outcome.failures.push_back(*stopped);
  } else if (!result.exited) {
    outcome.failures.push_back("the run was stopped by signal " + std::to_string(result.signal) +
                               " before its end");
  } else {
    outcome.failures.push_back("the batch run failed (exit status " +
                               std::to_string(result.exitCode) + ") and left no outcome");
  }
  outcome.reportLines =
      pipeline::CollectedLines(pipeline::ExtractorCallOf(started.input), since).lines;
  return outcome;
}

void ChainRun::Finish(Started& started, ImageConsole& console) {
  const Ended ended = started.ended.get();
  if (!ended.error.empty()) {
    console.Fail(ended.error);
  } else {
    const pipeline::ChainRunOutcome& outcome = ended.outcome;
    console << "  log " << started.request.standardOutput << "\n";
    if (outcome.measured()) {
      console << "  measured: " << outcome.reportLines.size() << " MPC line"
              << (outcome.reportLines.size() == 1 ? "" : "s") << " in "
              << started.request.workingFolder << "mpc_local.mpc\n";
      for (const std::string& failure : outcome.failures) console.FailAfterMeasuring(failure);
      reportLines.insert(reportLines.end(), outcome.reportLines.begin(), outcome.reportLines.end());
    } else {
      for (const std::string& failure : outcome.failures) console.Fail(failure);
      if (outcome.failures.empty()) console.Fail("no MPC line of this run reached the reports");
    }
  }
  PlaceSeeingTest(started);
  started.batchHold.reset();
  started.lock.reset();
  if (sideBySide_ > 1) letGo_.emplace_back(started.folder, started.baseName);
}

void ChainRun::PlaceSeeingTest(const Started& started) const {
  if (started.seeingTest.empty()) return;
  // Written by Spotwell when its setup asks for it; the folder's file is
  // left as it is otherwise, as by a Spotwell run that made none.
  if (const std::optional<std::string> bytes = platform::ReadWholeFile(started.seeingTest)) {
    platform::WriteFileAtomic(started.request.workingFolder + common::kSeeingTestFileName, *bytes);
    platform::RemoveFile(started.seeingTest);
  }
}

}  // namespace velmora::chain
