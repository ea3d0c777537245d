#include "app/headless/chain_run.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <utility>

#include "app/core/auto_matching.h"
#include "app/core/compressed_fits_expansion.h"
#include "app/core/compressed_fits_name.h"
#include "app/core/fits_load_settings_from.h"
#include "app/core/observation_note.h"
#include "app/core/pipeline_runs.h"
#include "app/headless/display_values_reader.h"
#include "common/printable_text.h"
#include "common/row_bands.h"
#include "common/seeing_test_file.h"
#include "image/display_bitmap.h"
#include "image/fits_image.h"
#include "image/fits_load_settings.h"
#include "image/object_list_file.h"
#include "pipeline/batch_failure_report.h"
#include "pipeline/batch_launch.h"
#include "pipeline/batch_run_folder.h"
#include "pipeline/extractor_notes.h"
#include "platform/win_file.h"
#include "stars/star_matcher.h"

namespace velmora::chain {

namespace {

// The frame a tile-compressed one expands to, beside it; nothing, with
// `failure` saying why and what to do, when it cannot be had.
std::optional<std::string> ExpandedFrame(const std::string& path, std::string& failure) {
  using Outcome = app::CompressedFitsExpansion::Outcome;
  // Nobody is there to be asked: an expanded file of another content (the
  // user's work on it, or another frame) is kept.
  const app::CompressedFitsExpansion expansion =
      app::ExpandCompressedFits(path, [](const std::string&) { return false; });
  const std::string& expanded = expansion.expandedName;
  std::string reason = expansion.reason;
  std::replace(reason.begin(), reason.end(), '\n', ' ');
  switch (expansion.outcome) {
    case Outcome::Expanded:
      return expanded;
    case Outcome::NoTool:
      failure =
          "reading the image: a tile-compressed frame is read once funpack has expanded it, and "
          "funpack is not installed (Debian package libcfitsio-bin): install it, or expand the "
          "frame and name the expanded file";
      break;
    case Outcome::NotAFile:
    case Outcome::NotWhole:
    case Outcome::WriteFailed:
      failure = "reading the image: " + reason;
      break;
    case Outcome::ToolFailed:
      failure = "reading the image: funpack could not expand it: " + reason;
      break;
    case Outcome::KeptDiffering:
      failure = "reading the image: " + expanded +
                " is there already and differs from this frame's expansion (changed since, or "
                "another frame): it is kept; name it to measure it, or move it away to measure "
                "this frame";
      break;
    case Outcome::CannotRename:
      failure = "reading the image: the expanded frame cannot be written as " + expanded;
      break;
  }
  failure = common::PrintableText(failure);
  return std::nullopt;
}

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
// Of the image being prepared on this thread.
thread_local ImageConsole* activeConsole = nullptr;

// The console of the image prepared on the calling thread.
class ActiveConsole {
 public:
  explicit ActiveConsole(ImageConsole& console) : previous_(activeConsole) {
    activeConsole = &console;
  }
  ~ActiveConsole() { activeConsole = previous_; }
  ActiveConsole(const ActiveConsole&) = delete;
  ActiveConsole& operator=(const ActiveConsole&) = delete;

 private:
  ImageConsole* previous_;
};
}  // namespace

void PrintMessage(const std::string& text) {
  if (activeConsole) {
    activeConsole->Message(text + "\n");
  } else {
    std::cerr << text << "\n";
  }
}

namespace {
void Write(bool error, const std::string& text) {
  if (error) {
    std::cout << std::flush;
    std::cerr << text << std::flush;
  } else {
    std::cout << text << std::flush;
  }
}
}  // namespace

void ImageConsole::Print(bool error, const std::string& text) {
  const std::lock_guard<std::mutex> hold(mutex_);
  if (live_) {
    Write(error, text);
  } else {
    held_.emplace_back(error, text);
  }
}

void ImageConsole::GoLive() {
  const std::lock_guard<std::mutex> hold(mutex_);
  if (live_) return;
  live_ = true;
  for (const auto& [error, text] : std::exchange(held_, {})) Write(error, text);
}

std::vector<std::string> ImageConsole::TakeFailures() { return std::exchange(failures_, {}); }

namespace {

// Side by side on `threads` threads: a few images prepared at once, each
// on its share of the threads, so that together they ask for no more.
// Two at least, so that the next image is ready when a batch run ends.
size_t PreparersFor(size_t threads) {
  if (threads <= 1) return 1;
  return std::max<size_t>(2, threads / 2);
}

}  // namespace

ChainRun::ChainRun(const app::SettingsRecord& settings, const app::StartupFiles& files,
                   int plateOrder, std::string code, std::string runFolder)
    : settings_(settings),
      files_(files),
      plateOrder_(plateOrder),
      code_(std::move(code)),
      runFolder_(std::move(runFolder)),
      sideBySide_(static_cast<size_t>(common::ThreadCountFromEnvironment())),
      preparers_(PreparersFor(sideBySide_)),
      preparationThreads_(static_cast<int>(std::max<size_t>(1, sideBySide_ / preparers_))) {}

ChainRun::~ChainRun() {
  // Left early by an exception: the images being prepared wait for no
  // other and are waited for, and so are the batch files still running,
  // so that their locks are not let go while they write.
  {
    const std::lock_guard<std::mutex> hold(orderMutex_);
    abandoned_ = true;
  }
  orderChanged_.notify_all();
  for (const std::unique_ptr<Preparing>& frame : preparing_) {
    if (frame->prepared.valid()) frame->prepared.wait();
  }
  for (Pending& pending : pending_) {
    if (pending.started && pending.started->ended.valid()) pending.started->ended.wait();
  }
}

void ChainRun::NoteFailures(ImageConsole& console) {
  std::vector<std::string> failures = console.TakeFailures();
  if (console.failed()) ++imagesFailed;
  for (std::string& failure : failures) failed.push_back(std::move(failure));
}

size_t ChainRun::BatchesRunning() const {
  return static_cast<size_t>(std::count_if(
      pending_.begin(), pending_.end(), [](const Pending& pending) { return !!pending.started; }));
}

std::unique_ptr<SpareBuffers> ChainRun::TakeSpareBuffers() {
  const std::lock_guard<std::mutex> hold(orderMutex_);
  if (spares_.empty()) return std::make_unique<SpareBuffers>();
  std::unique_ptr<SpareBuffers> spare = std::move(spares_.back());
  spares_.pop_back();
  return spare;
}

void ChainRun::GiveBackSpareBuffers(std::unique_ptr<SpareBuffers> spare) {
  const std::lock_guard<std::mutex> hold(orderMutex_);
  spares_.push_back(std::move(spare));
}

void ChainRun::Measure(const std::vector<std::string>& paths,
                       const std::vector<std::string>& refusals) {
  const auto refusalOf = [&refusals](size_t i) {
    return i < refusals.size() ? refusals[i] : std::string();
  };
  if (sideBySide_ == 1) {
    for (size_t i = 0; i < paths.size(); ++i) MeasureOneAfterAnother(paths[i], refusalOf(i));
    return;
  }
  // The frames prepared at once each work on threads of their own, whose
  // freed buffers the allocator would keep in an arena a thread: a frame's
  // large buffers are mapped on their own and go back when it is done, so
  // that the run holds little more than the frames being prepared.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // Trimmed once here first: where malloc is replaced (the sanitizers'),
  // the allocator's set-up is left to the first trim, and two preparers
  // setting it up at once abort the process as their threads end.
  ::malloc_trim(0);
  size_t next = 0;
  while (next < paths.size() || !preparing_.empty()) {
    while (next < paths.size() && preparing_.size() < preparers_) {
      StartPreparing(paths[next], refusalOf(next));
      ++next;
    }
    std::optional<Started> prepared = WaitPrepared(*preparing_.front());
    std::unique_ptr<Preparing> frame = std::move(preparing_.front());
    preparing_.pop_front();
    if (!prepared && frame->lockLetGo) letGo_.push_back(*frame->lockLetGo);
    Launch(std::move(frame), std::move(prepared));
  }
}

void ChainRun::MeasureOneAfterAnother(const std::string& path, const std::string& refusal) {
  auto frame = std::make_unique<Preparing>();
  frame->index = imagesNamed_++;
  frame->path = path;
  frame->refusal = refusal;
  frame->console = std::make_unique<ImageConsole>(path, pending_.empty());
  preparing_.push_back(std::move(frame));
  std::optional<Started> prepared;
  {
    const ActiveConsole active(*preparing_.back()->console);
    prepared = Prepare(*preparing_.back());
  }
  frame = std::move(preparing_.back());
  preparing_.pop_back();
  Launch(std::move(frame), std::move(prepared));
}

void ChainRun::StartPreparing(const std::string& path, const std::string& refusal) {
  auto frame = std::make_unique<Preparing>();
  frame->index = imagesNamed_++;
  frame->path = path;
  frame->refusal = refusal;
  frame->console = std::make_unique<ImageConsole>(path, pending_.empty() && preparing_.empty());
  frame->ownThread = true;
  Preparing& preparing = *frame;
  preparing_.push_back(std::move(frame));
  preparing.prepared = std::async(std::launch::async, [this, &preparing] {
    // Told to the run however the preparation ends.
    struct Done {
      ChainRun& run;
      Preparing& frame;
      ~Done() {
        {
          const std::lock_guard<std::mutex> hold(run.orderMutex_);
          frame.done = true;
        }
        run.orderChanged_.notify_all();
      }
    } done{*this, preparing};
    const ActiveConsole active(*preparing.console);
    const common::ThreadShare share(preparationThreads_);
    std::optional<Started> prepared = Prepare(preparing);
    // What the frame's thread freed goes back to the system before the
    // next frame is prepared on another thread.
    ::malloc_trim(0);
    return prepared;
  });
}

std::optional<ChainRun::Started> ChainRun::WaitPrepared(Preparing& frame) {
  for (;;) {
    std::unique_lock<std::mutex> hold(orderMutex_);
    orderChanged_.wait(hold,
                       [&] { return frame.done || (frame.wantsEarlierOver && !pending_.empty()); });
    if (frame.done) break;
    // Its lock is taken: by an image of this run before it whose batch
    // file still runs, or by another run. The images before it end first,
    // as one after the other.
    hold.unlock();
    while (!pending_.empty()) FinishFirst();
  }
  return frame.prepared.get();
}

void ChainRun::Launch(std::unique_ptr<Preparing> frame, std::optional<Started> prepared) {
  Pending pending{std::move(frame->console), nullptr};
  if (prepared && WriteBatchFile(*prepared, *pending.console)) {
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

ChainRun::Ended ChainRun::RunBatch(Started& started) {
  Ended ended;
  try {
    const platform::ProcessResult result = platform::RunProcess(started.request);
    // A runner that was stopped leaves its programs to end with it, and the
    // extractor among them holds off the stop until the reports agree: the
    // outcome is read once the last program of the run has ended, so that
    // it follows the reports and this run never ends before its programs.
    started.batchHold.reset();
    pipeline::WaitForBatchFileEnd(started.batchFile);
    // Reports written before the image's turn are those of the images
    // before it; without a turn its extractor never ran.
    timespec since = started.since;
    if (sideBySide_ > 1) {
      const timespec given = turns_.GivenAt(started.turn).value_or(pipeline::BatchClockNow());
      if (pipeline::Earlier(since, given)) since = given;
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
  {
    const std::lock_guard<std::mutex> hold(orderMutex_);
    ++imagesOver_;
  }
  orderChanged_.notify_all();
  if (!pending_.empty()) {
    pending_.front().console->GoLive();
  } else if (!preparing_.empty()) {
    preparing_.front()->console->GoLive();
  }
}

void ChainRun::Settle() {
  while (!pending_.empty()) FinishFirst();
  if (!preparing_.empty()) preparing_.front()->console->GoLive();
  // No batch runner is being started now.
  for (const auto& [folder, baseName] : std::exchange(letGo_, {})) {
    pipeline::WorkFileLock::RemoveUnheldFiles(folder, baseName);
  }
}

std::optional<ChainRun::Started> ChainRun::Prepare(Preparing& frame) {
  ImageConsole& console = *frame.console;
  // However the preparation ends, the next image may take its lock.
  struct LockTurn {
    ChainRun& run;
    Preparing& frame;
    ~LockTurn() { run.PassLockTurn(frame); }
  } lockTurn{*this, frame};
  struct Spare {
    ChainRun& run;
    std::unique_ptr<SpareBuffers> buffers;
    ~Spare() { run.GiveBackSpareBuffers(std::move(buffers)); }
  } spare{*this, TakeSpareBuffers()};
  image::FitsImage image;
  stars::StarMatcher matcher([this] { return app::MatchSettingsFrom(settings_); });
  const FrameBuffers buffers(*spare.buffers, matcher);
  image::FitsLoadSettings loadSettings = app::FitsLoadSettingsFrom(settings_);
  console << common::PrintableText(frame.path) << ": ";
  if (!frame.refusal.empty()) {
    console << "\n";
    console.Fail("report time: " + frame.refusal);
    return std::nullopt;
  }
  // A tile-compressed frame is measured as the frame it expands to, beside
  // it, as the desktop's File > Open leaves it: its work files are named
  // after that frame, as those of the frame before it was compressed.
  std::string path = frame.path;
  if (app::IsCompressedFitsName(path)) {
    std::string failure;
    const std::optional<std::string> expanded = ExpandedFrame(path, failure);
    if (!expanded) {
      console << "not expanded\n";
      console.Fail(failure);
      return std::nullopt;
    }
    path = *expanded;
    console << "expanded to " << common::PrintableText(path) << ", ";
  }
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
  // with the observation note its run options preselect for it (so the
  // image's report line is the desktop's). Built before anything is
  // written: a name that a batch file cannot carry fails this image, and
  // the others go on.
  app::RunOptions runOptions;
  runOptions.plateOrder = plateOrder_;
  runOptions.noteChar = app::ObservationNoteOf(image);
  const pipeline::ExtractorOptions extractor =
      app::ExtractorOptionsFor(settings_, runOptions, code_);
  Started started;
  started.path = path;
  started.dateCaveat = image.FileDateCaveat();
  started.log = image.directory + image.baseName + ".chain.log";
  // The run's log is kept like every other file the user made read-only.
  if (platform::IsReadOnly(started.log)) {
    console << "\n";
    console.Fail("the run's log " + started.log +
                 " is read-only: it is kept as it is, and nothing is run");
    return std::nullopt;
  }
  // Something that is no file (a FIFO, a folder, a device) where the run
  // writes its log or Spotwell's seeing test file is named, never waited on.
  for (const std::string& output : {started.log, image.directory + common::kSeeingTestFileName}) {
    if (const std::optional<std::string> refusal = platform::OutputRefusal(output)) {
      console << "\n";
      console.Fail(*refusal + "; nothing is run");
      return std::nullopt;
    }
  }
  try {
    started.input =
        app::ChainInputFor(settings_, {image.directory, image.baseName},
                           image.directory.substr(0, 2), plateOrder_, files_.reportPath, extractor);
    started.batch = pipeline::ImageBatch(started.input);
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
  started.lock = TakeLock(frame, image.directory, image.baseName);
  if (!started.lock->refusal().empty()) {
    console << "\n";
    console.Fail(started.lock->refusal() +
                 ": the image's work files cannot be locked; nothing is run");
    return std::nullopt;
  }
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
  // The star match file holds what was read from the frame's file: only
  // while that file is still the one read do the programs of the batch file
  // measure the frame it describes.
  started.frame = {path, image.fileStamp};
  if (const std::optional<std::string> change = image::ChangeSince(path, image.fileStamp)) {
    platform::RemoveFile(image.directory + image.baseName + ".shf");
    console.Fail("the frame " + common::PrintableText(path) + " changed while it was prepared (" +
                 *change + "): it is not measured; run it again");
    return std::nullopt;
  }
  return started;
}

std::unique_ptr<pipeline::WorkFileLock> ChainRun::TakeLock(Preparing& frame,
                                                           const std::string& folder,
                                                           const std::string& baseName) {
  const bool sideBySide = frame.ownThread;
  if (sideBySide) {
    std::unique_lock<std::mutex> hold(orderMutex_);
    orderChanged_.wait(hold, [&] { return locksTaken_ >= frame.index || abandoned_; });
  }
  ImageConsole& console = *frame.console;
  auto lock = std::make_unique<pipeline::WorkFileLock>(
      folder, baseName,
      [&] { console << "waiting for another run on " << folder << baseName << " to end . . . "; },
      [&] {
        if (!sideBySide) return Settle();
        std::unique_lock<std::mutex> hold(orderMutex_);
        frame.wantsEarlierOver = true;
        orderChanged_.notify_all();
        orderChanged_.wait(hold, [&] { return imagesOver_ >= frame.index || abandoned_; });
      });
  // Should a later step fail, the lock is let go on this thread; its file
  // is removed once no batch runner is being started.
  if (sideBySide && lock->held()) frame.lockLetGo.emplace(folder, baseName);
  PassLockTurn(frame);
  return lock;
}

void ChainRun::PassLockTurn(Preparing& frame) {
  if (!frame.ownThread || frame.lockTurnPassed) return;
  frame.lockTurnPassed = true;
  {
    // An image that failed before its lock still passes the turn in
    // image order, so that no later image overtakes one before it.
    std::unique_lock<std::mutex> hold(orderMutex_);
    orderChanged_.wait(hold, [&] { return locksTaken_ >= frame.index || abandoned_; });
    locksTaken_ = frame.index + 1;
  }
  orderChanged_.notify_all();
}

bool ChainRun::WriteBatchFile(Started& started, ImageConsole& console) {
  batchBaseNames_.push_back(started.baseName);
  const std::string batchPath = runFolder_ + pipeline::ImageBatchFileNames(batchBaseNames_).back();
  try {
    if (!platform::WriteFileAtomic(batchPath, started.batch)) {
      console.Fail("image batch file: cannot write " + batchPath);
      return false;
    }
  } catch (const std::exception& error) {
    console.Fail(error.what());
    return false;
  }
  // Held from here until the runner and its programs have ended, so that
  // the run folder's batch file never looks ended while it runs.
  const int hold = pipeline::HoldBatchFile(batchPath);
  started.batchHold = std::shared_ptr<const int>(new int(hold), [](const int* fd) {
    if (*fd >= 0) ::close(*fd);
    delete fd;
  });
  started.batchFile = batchPath;
  started.statusPath = pipeline::BatchStatusPath(batchPath);
  started.notesPath = pipeline::BatchNotesPath(batchPath);
  const std::string name = started.folder + started.baseName;
  platform::ProcessRequest& request = started.request;
  request.program = pipeline::kBatchRunnerPath;
  request.arguments = {"--wait", "--image", name, "--status", started.statusPath};
  for (const std::string& argument : pipeline::PreparedFrameArguments(started.frame)) {
    request.arguments.push_back(argument);
  }
  if (sideBySide_ > 1) {
    // Spotwell's seeing test file goes to a file of the image's own, put in
    // place in image order once its batch run is over.
    started.seeingTest = batchPath.substr(0, batchPath.size() - 4) + ".seeing";
    request.arguments.insert(request.arguments.end(), {"--seeing-test", started.seeingTest});
  }
  request.arguments.insert(request.arguments.end(),
                           {batchPath, pipeline::BatchParameters(false, runFolder_)});
  request.workingFolder = started.folder;
  request.standardInput = "/dev/null";
  request.standardOutput = started.log;
  request.errorToOutput = true;
  // The runner and every program it starts keep the image's lock: however
  // this program ends, no new run takes the image while one of them runs.
  // They end with it.
  request.inheritedDescriptors = started.lock->descriptors();
  if (hold >= 0) request.inheritedDescriptors.push_back(hold);
  request.endWithCaller = true;
  return true;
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
    outcome.failures.push_back(pipeline::StoppedRunText(result.signal));
  } else {
    outcome.failures.push_back("the batch run failed (exit status " +
                               std::to_string(result.exitCode) + ") and left no outcome");
  }
  outcome.reportLines =
      pipeline::CollectedLines(pipeline::ExtractorCallOf(started.input), since).lines;
  outcome.notes = pipeline::ReadExtractorNotes(started.notesPath);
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
              << started.request.workingFolder << "mpc_local.mpc"
              << (started.dateCaveat.empty() ? "" : ", but " + started.dateCaveat) << "\n";
      for (const std::string& failure : outcome.failures) console.FailAfterMeasuring(failure);
      reportLines.insert(reportLines.end(), outcome.reportLines.begin(), outcome.reportLines.end());
    } else {
      for (const std::string& failure : outcome.failures) console.Fail(failure);
      if (outcome.failures.empty()) console.Fail("no MPC line of this run reached the reports");
    }
    // What the extractor did beyond this image (reports it completed after
    // a stopped run) is told with it, as the extractor said it.
    for (const std::string& note : outcome.notes) {
      console << "  " << common::PrintableText(note) << "\n";
    }
  }
  if (const std::optional<std::string> failure = PlaceSeeingTest(started)) {
    console.FailAfterMeasuring(*failure);
  }
  started.batchHold.reset();
  started.lock.reset();
  if (sideBySide_ > 1) letGo_.emplace_back(started.folder, started.baseName);
}

std::optional<std::string> ChainRun::PlaceSeeingTest(const Started& started) const {
  if (started.seeingTest.empty()) return std::nullopt;
  // Written by Spotwell when its setup asks for it; the folder's file is
  // left as it is otherwise, as by a Spotwell run that made none.
  const std::optional<std::string> bytes = platform::ReadWholeFile(started.seeingTest);
  if (!bytes) return std::nullopt;
  const std::string placed = started.request.workingFolder + common::kSeeingTestFileName;
  const bool written = platform::WriteFileAtomic(placed, *bytes);
  const int error = errno;
  platform::RemoveFile(started.seeingTest);
  if (written) return std::nullopt;
  return platform::OutputRefusal(placed).value_or("cannot write " + placed + ": " +
                                                  platform::FileFailureReason(placed, error));
}

}  // namespace velmora::chain
