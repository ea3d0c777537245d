// batchrun: runs a batch file of the measuring chain the way the command
// interpreter would, without any shell.
//
//   batchrun [--wait] [--lock IMAGE | --image IMAGE | --lock-folder FOLDER]
//            [--frame FRAME STAMP] [--status FILE] [--turn FD]
//            [--seeing-test FILE] BATCHFILE [PARAMETERS...]
//
// PARAMETERS are the start parameters of the batch file; " < FILE" makes FILE
// the standard input of the batch file, so that its pauses and the programs
// it starts read their answers from it. Paths may be Windows paths.
//
// Without --wait the batch file runs in a terminal window of its own when the
// desktop has one, otherwise detached with nothing to read from the terminal
// it was started from; batchrun returns at once. Either way its output goes
// to a log beside the batch file (its name with ".log"), and once it has
// ended its status to its name with ".status" (see batch_run_folder.h). With
// --wait it runs here and now, its output on standard output, its status in
// FILE when --status is given.
//
// --lock IMAGE (the image's folder and base name) holds the lock of that
// image's work files while the batch file runs, waiting for another run of
// the image to end first; --image IMAGE names the image whose lock the
// starter holds and passed on. Either way each step's results are checked
// once it has ended (a step that did not write them fails), and when the
// batch file runs the extractor its outcome (the failed steps, the report
// lines of this run) is taken before the lock is let go and kept in the
// status. --lock-folder FOLDER holds the lock of every work file of the
// folder (for deleting them), once no run of an image there goes on.
//
// --frame FRAME STAMP (with --lock or --image) names the image's frame file
// and its stamp as the starter prepared it (image/file_stamp.h): no program
// of the batch file starts, and none that ended is taken as done, once the
// file under that name is another (pipeline/prepared_frame.h).
//
// The runner holds the batch file, and passes that hold and its locks on to
// every program it starts, which ends with it: the run counts as going on,
// and its image as taken, until neither it nor a program of it runs.
//
// A stop (SIGHUP, SIGINT, SIGTERM) that comes while no program of the run
// works and its extractor has not started ends the run at once, its status
// saying so: nothing of it can be in the reports. Otherwise the stop is
// passed on to the program at work, which ends with the run (the extractor
// holds it off until its reports agree), no later line runs, and once every
// program of the run, and every program they started, has ended, the status
// tells the run's outcome as for any run, the stop after it. Killed
// outright, the runner leaves no status.
//
// Two options serve a chain that runs the batch files of several images at
// once, with --wait and --image: --turn FD makes the extractor wait for its
// turn, one byte read from descriptor FD (the starter gives it once the
// images before this one are over, so that the shared reports grow in image
// order); end of file there (the starter is gone) stops the run as a signal
// does. --seeing-test FILE has Spotwell write its seeing test file to FILE,
// which the starter puts in place in image order.
//
// A failed line of the interpreter's own is reported and the run goes on;
// after a program that failed the batch file ends. Its output then ends
// with a report of the failed lines, and batchrun --wait exits with the
// status of the first program that failed (1 when the first failure was not
// a program's); 0 when every line succeeded.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/command_line.h"
#include "common/escaped_output.h"
#include "common/printable_text.h"
#include "common/seeing_test_file.h"
#include "pipeline/batch_failure_report.h"
#include "pipeline/batch_interpreter.h"
#include "pipeline/batch_run_folder.h"
#include "pipeline/chain_run_outcome.h"
#include "pipeline/chain_steps.h"
#include "pipeline/extractor_notes.h"
#include "pipeline/prepared_frame.h"
#include "pipeline/result_freshness.h"
#include "pipeline/text_lines.h"
#include "pipeline/work_file_lock.h"
#include "platform/process.h"
#include "platform/win_file.h"
#include "platform/win_path.h"

namespace {

using velmora::pipeline::BatchInterpreter;
namespace pipeline = velmora::pipeline;
namespace platform = velmora::platform;

constexpr const char kUsage[] =
    "usage: batchrun [--wait] [--lock IMAGE | --image IMAGE | --lock-folder FOLDER]\n"
    "                [--frame FRAME STAMP] [--status FILE] [--turn FD]\n"
    "                [--seeing-test FILE] BATCHFILE [PARAMETERS...]\n"
    "  PARAMETERS \" < FILE\" reads the batch file's standard input from FILE.\n"
    "  --wait runs it here and waits; otherwise it runs in its own terminal\n"
    "  window, or detached, with its output in BATCHFILE's name with \".log\"\n"
    "  and, once ended, its status in BATCHFILE's name with \".status\".\n"
    "  --lock IMAGE holds the lock of the image's work files (its folder and\n"
    "  base name) while the batch file runs; --image IMAGE names the image\n"
    "  whose lock the starter holds; with either, each step's results are\n"
    "  checked and the image's outcome kept in the status. --lock-folder\n"
    "  FOLDER holds the lock of every work file of the folder.\n"
    "  --frame FRAME STAMP (with --lock or --image): the image's frame as the\n"
    "  starter prepared it; no program starts once another file has its name.\n"
    "  --status FILE writes the status.\n"
    "  --turn FD (with --image) runs the extractor once a byte is read from\n"
    "  descriptor FD; --seeing-test FILE is where Spotwell writes its seeing\n"
    "  test file.\n"
    "  With --wait the exit status is that of the first program that failed\n"
    "  (1 for another failed line), 0 when every line succeeded.\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

// What one run is asked to do.
struct Run {
  std::string batchFile;
  std::string parameters;
  std::string image;       // folder and base name, or empty
  bool lockImage = false;  // the lock of image is taken here, not passed on
  std::string lockFolder;  // a folder whose work files are all locked, or empty
  std::string statusFile;  // or empty
  std::string copyLog;     // a run in a terminal window: its output goes here as well
  int turn = -1;           // descriptor the extractor's turn is read from, or -1
  std::string seeingTest;  // Spotwell's seeing test file, or empty
  std::optional<pipeline::PreparedFrame> frame;  // the image's frame as prepared
};

// "C:\obs\m1" as its folder "C:\obs" and its base name "m1".
std::pair<std::string, std::string> FolderAndName(const std::string& image) {
  const size_t slash = image.find_last_of('\\');
  if (slash == std::string::npos) return {"", image};
  return {image.substr(0, slash + 1), image.substr(slash + 1)};
}

// The file of a " < FILE" parameter text, or empty.
std::string InputFile(const std::string& parameters, std::string& rest) {
  std::vector<std::string> words = BatchInterpreter::SplitArguments(parameters);
  std::string input;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "<" && i + 1 < words.size()) {
      input = words[++i];
    } else if (words[i].size() > 1 && words[i][0] == '<') {
      input = words[i].substr(1);
    } else {
      rest += (rest.empty() ? "" : " ") + words[i];
    }
  }
  return input;
}

std::optional<std::string> Native(const std::string& path) {
  try {
    return platform::ToNative(path).string();
  } catch (const platform::PathError&) {
    return std::nullopt;
  }
}

// What a run leaves when a signal stops it (its terminal window closed, its
// starter ended, a kill) before anything of it can have reached the
// reports: the report in its output and, with a status file, its status.
// Prepared beforehand, since a signal handler may only write and rename.
struct SignalStatus {
  std::string target, temporary;  // empty without a status file
  std::string reports[3];         // for SIGHUP, SIGINT, SIGTERM
  std::string statuses[3];
};
// Never destroyed: a signal may come while the program ends, after the
// destructors of its statics have run.
SignalStatus& signalStatus = *new SignalStatus;
constexpr int kEndingSignals[3] = {SIGHUP, SIGINT, SIGTERM};

void WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

extern "C" void ReportAndEnd(int signal) {
  for (int i = 0; i < 3; ++i) {
    if (kEndingSignals[i] != signal) continue;
    const ssize_t newline = ::write(STDOUT_FILENO, "\n", 1);
    (void)newline;
    WriteAll(STDOUT_FILENO, signalStatus.reports[i]);
    if (signalStatus.target.empty()) continue;
    const std::string& text = signalStatus.statuses[i];
    const int fd =
        ::open(signalStatus.temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      const ssize_t written = ::write(fd, text.data(), text.size());
      ::close(fd);
      if (written == static_cast<ssize_t>(text.size())) {
        ::rename(signalStatus.temporary.c_str(), signalStatus.target.c_str());
      }
    }
  }
  ::_exit(128 + signal);
}

// A stop that comes while a program of the run works, or once its extractor
// has started, waits for the run's end: the program is passed the stop (it
// ends with its runner, as it would by the runner's end; the extractor
// holds it off until the reports agree), no later line runs, and the
// status then tells what reached the reports, with the stop after it.
std::atomic<int> stopSignal{0};            // the first stop that came, or 0
std::atomic<pid_t> runningProgram{0};      // the program that works, or 0
std::atomic<bool> stopsWaitForEnd{false};  // the extractor has started, or every line has run
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

extern "C" void OnStop(int signal) {
  const int savedErrno = errno;
  const pid_t program = runningProgram.load();
  if (program == 0 && !stopsWaitForEnd.load() && stopSignal.load() == 0) ReportAndEnd(signal);
  int none = 0;
  stopSignal.compare_exchange_strong(none, signal);
  if (program > 0) ::kill(program, SIGTERM);
  errno = savedErrno;
}

void ReportOnSignals(const std::string& statusFile) {
  const std::optional<std::string> native = statusFile.empty() ? std::nullopt : Native(statusFile);
  if (native) {
    signalStatus.target = *native;
    signalStatus.temporary = *native + ".part";
  }
  for (int i = 0; i < 3; ++i) {
    signalStatus.reports[i] = pipeline::StoppedRunReport(kEndingSignals[i]);
    signalStatus.statuses[i] =
        pipeline::FormatRunStatus(128 + kEndingSignals[i], signalStatus.reports[i]);
  }
  for (int signal : kEndingSignals) std::signal(signal, OnStop);
}

// Starts a program of the run where a stop finds it. A stop that came before
// it could start ends the run there, as though it had ended the program.
platform::ProcessResult RunProgramOfTheRun(const platform::ProcessRequest& request,
                                           bool& cutByStop) {
  platform::ProcessResult result;
  if (stopSignal.load() == 0) {
    platform::ProcessRequest started = request;
    started.onStarted = [](pid_t program) {
      runningProgram.store(program);
      if (stopSignal.load() != 0) ::kill(program, SIGTERM);
    };
    struct Ended {
      ~Ended() { runningProgram.store(0); }
    } ended;
    result = platform::RunProcess(started);
  } else {
    result.signal = SIGTERM;
  }
  cutByStop = !result.ok() && stopSignal.load() != 0;
  return result;
}

// Keeps the stops on the thread that runs the batch file.
void HoldStopsInThisThread() {
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal : kEndingSignals) sigaddset(&stops, signal);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

// Everything the run and its programs write to standard output and error
// goes to the terminal and, copied, into the log.
class OutputCopy {
 public:
  explicit OutputCopy(int logFd) : log_(logFd) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    savedOut_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    savedErr_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::dup2(pipeFds[1], STDERR_FILENO);
    ::close(pipeFds[1]);
    const int readFd = pipeFds[0];
    const int terminal = savedOut_;
    copier_ = std::thread([readFd, terminal, logFd] {
      HoldStopsInThisThread();
      char buffer[4096];
      ssize_t got;
      while ((got = ::read(readFd, buffer, sizeof buffer)) != 0) {
        if (got < 0) {
          if (errno == EINTR) continue;
          break;
        }
        for (int fd : {terminal, logFd}) {
          for (ssize_t done = 0; done < got;) {
            const ssize_t w = ::write(fd, buffer + done, static_cast<size_t>(got - done));
            if (w <= 0) break;
            done += w;
          }
        }
      }
      ::close(readFd);
    });
  }
  ~OutputCopy() {
    Finish();
    if (savedOut_ >= 0) ::close(savedOut_);
    if (savedErr_ >= 0) ::close(savedErr_);
    ::close(log_);
  }

  // Everything written so far is in the log; what follows goes to the
  // terminal alone.
  void Finish() {
    std::cout.flush();
    std::cerr.flush();
    if (copier_.joinable()) {
      // The last writer of the pipe goes; the copier then reads its end.
      ::dup2(savedOut_, STDOUT_FILENO);
      ::dup2(savedErr_, STDERR_FILENO);
      copier_.join();
    }
  }

 private:
  int log_;
  int savedOut_ = -1, savedErr_ = -1;
  std::thread copier_;
};

// A run in a terminal window claims its log by making it: a log that is
// there already belongs to a runner that took the run over.
int ClaimLog(const std::string& log) {
  const std::optional<std::string> native = Native(log);
  if (!native) return -1;
  return ::open(native->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

// Waits for a key in the terminal window, so that a failure can be read
// before the window closes.
void WaitForKeyBeforeClosing() {
  const int tty = ::open("/dev/tty", O_RDONLY | O_CLOEXEC);
  if (tty < 0) return;
  std::cout << "\nPress Enter to close this window . . . " << std::flush;
  char key;
  while (::read(tty, &key, 1) == 1 && key != '\n') {
  }
  ::close(tty);
}

// The end of every program of a run, and of every program they started:
// each holds the writing end of a pipe, whose reading end comes to its end
// once the last of them has ended.
class ProgramsEnd {
 public:
  ProgramsEnd() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    read_ = ends[0];
    write_ = ends[1];
  }
  ~ProgramsEnd() {
    for (int fd : {read_, write_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  ProgramsEnd(const ProgramsEnd&) = delete;
  ProgramsEnd& operator=(const ProgramsEnd&) = delete;

  // For the programs; -1 when there is none.
  int descriptor() const { return write_; }
  // Waits until no program of the run works any more.
  void Wait() {
    if (read_ < 0) return;
    ::close(std::exchange(write_, -1));
    char byte;
    ssize_t got;
    do {
      got = ::read(read_, &byte, 1);
    } while (got > 0 || (got < 0 && errno == EINTR));
  }

 private:
  int read_ = -1, write_ = -1;
};

// The holds of a run: first its batch file, then the locks of the work files
// it writes. Their descriptors go to every program it starts, which end
// with it, and so does the end of its programs.
class RunLocks {
 public:
  explicit RunLocks(const Run& run) : batchHold_(pipeline::HoldBatchFile(run.batchFile)) {
    // The run counts as going on from here.
    if (batchHold_ >= 0) descriptors_.push_back(batchHold_);
    if (programsEnd_.descriptor() >= 0) descriptors_.push_back(programsEnd_.descriptor());
  }
  ~RunLocks() {
    if (batchHold_ >= 0) ::close(batchHold_);
  }
  RunLocks(const RunLocks&) = delete;
  RunLocks& operator=(const RunLocks&) = delete;

  // Waits for other runs of the image or folder to end. A lock file that is
  // no file is not waited on: the message naming it, or empty.
  std::string TakeWorkFileLocks(const Run& run) {
    if (run.lockImage) {
      const auto [folder, name] = FolderAndName(run.image);
      image_.emplace(folder, name, [&run] {
        std::cout << "Waiting for another run on " << run.image << " to end . . .\n" << std::flush;
      });
      if (!image_->refusal().empty()) return image_->refusal();
      Add(image_->descriptors());
    }
    if (!run.lockFolder.empty()) {
      std::string folder = run.lockFolder;
      if (folder.back() != '\\') folder += '\\';
      folder_.emplace(folder, [&run] {
        std::cout << "Waiting for the runs on the images of " << run.lockFolder << " to end . . .\n"
                  << std::flush;
      });
      if (!folder_->refusal().empty()) return folder_->refusal();
      Add(folder_->descriptors());
    }
    return "";
  }
  const std::vector<int>& descriptors() const { return descriptors_; }
  // Waits until the programs of the run, and theirs, have ended; the run
  // still holds its batch file and image meanwhile.
  void WaitForProgramsEnd() { programsEnd_.Wait(); }

 private:
  void Add(const std::vector<int>& more) {
    descriptors_.insert(descriptors_.end(), more.begin(), more.end());
  }
  int batchHold_;
  ProgramsEnd programsEnd_;
  std::optional<pipeline::WorkFileLock> image_;
  std::optional<pipeline::FolderWorkFilesLock> folder_;
  std::vector<int> descriptors_;
};

// Waits for the run's turn to start the extractor. The starter gone, the run
// stops as it does on a hangup: no later image's lines may come before this
// one's.
void WaitForTurn(int turn) {
  char byte;
  ssize_t got;
  do {
    got = ::read(turn, &byte, 1);
  } while (got < 0 && errno == EINTR);
  ::close(turn);
  if (got != 1) ReportAndEnd(SIGHUP);
}

// Whether the batch file runs the extractor for the image: its outcome, in
// the chain's steps, is then kept in the status.
bool RunsTheExtractor(const std::string& batchFile, const std::string& name) {
  const std::optional<std::string> bytes = platform::ReadWholeFile(batchFile);
  if (!bytes) return false;
  for (const std::string& line : pipeline::SplitLines(*bytes)) {
    if (pipeline::StepOfLine(line, name) == pipeline::ChainStep::Extractor) return true;
  }
  return false;
}

int RunHere(const Run& run) {
  std::optional<OutputCopy> copy;
  // Held before a log is made: the starter waits for the log, and the run
  // never looks ended in between.
  std::optional<RunLocks> locks(std::in_place, run);
  if (!run.copyLog.empty()) {
    const int log = ClaimLog(run.copyLog);
    if (log < 0) {
      std::cerr << "batchrun: " << run.batchFile << " is run by another runner already\n";
      return 1;
    }
    copy.emplace(log);
  }
  ReportOnSignals(run.statusFile);
  const auto finish = [&run, &copy](int status, const std::string& report) {
    std::cout << report;
    // Whoever reads the status finds the log whole.
    if (copy) copy->Finish();
    std::cout.flush();
    if (!run.statusFile.empty() &&
        !platform::WriteFileAtomic(run.statusFile, pipeline::FormatRunStatus(status, report))) {
      std::cerr << "batchrun: cannot write the status file " << run.statusFile << ": "
                << platform::FileFailureReason(run.statusFile, errno) << "\n";
    }
    return status;
  };

  std::string ignored;
  std::string input = InputFile(run.parameters, ignored);
  if (!ignored.empty()) {
    std::cout << "Batch parameters are not used: " << velmora::common::PrintableText(ignored)
              << "\n";
  }
  if (!input.empty()) {
    int fd = -1;
    if (const std::optional<std::string> native = Native(input)) {
      fd = ::open(native->c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0) {
      std::cerr << "batchrun: cannot read the input file " << velmora::common::PrintableText(input)
                << "\n";
      return finish(1, pipeline::FormatFailureReport(
                           run.batchFile, {{0, run.parameters, "cannot read the input file", 0}}));
    }
    ::close(fd);
  }
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  if (ec) {
    std::cerr << "batchrun: the folder it was started in cannot be read (" << ec.message() << ")\n";
    return finish(1, pipeline::FormatFailureReport(run.batchFile,
                                                   {{0, run.batchFile, "no start folder", 0}}));
  }
  if (const std::string refusal = locks->TakeWorkFileLocks(run); !refusal.empty()) {
    const std::string shown = velmora::common::PrintableText(refusal);
    std::cerr << "batchrun: " << shown << ": the work files cannot be locked; nothing is run\n";
    return finish(1, pipeline::FormatFailureReport(run.batchFile, {{0, run.batchFile, shown, 0}}));
  }
  if (!run.seeingTest.empty()) {
    ::setenv(velmora::common::kSeeingTestFileVariable, run.seeingTest.c_str(), 1);
  }
  // What the extractor of an image's run says beyond its lines (reports it
  // completed) goes into the run's outcome.
  const std::string notes = pipeline::BatchNotesPath(run.batchFile);
  if (!run.image.empty()) {
    platform::RemoveFile(notes);
    ::setenv(pipeline::kExtractorNotesFileVariable, notes.c_str(), 1);
  }
  BatchInterpreter interpreter(platform::ToWindows(here), std::cout, STDIN_FILENO);
  interpreter.SetClearScreen(::isatty(STDOUT_FILENO));
  interpreter.SetInheritedDescriptors(locks->descriptors());
  const std::string name = FolderAndName(run.image).second;
  std::optional<pipeline::ChainStepCheck> steps;
  // The turn outlives this block: the interpreter asks the check below at
  // every program it starts.
  int turn = run.turn;
  if (!run.image.empty()) {
    steps.emplace(name, run.frame);
    interpreter.SetHoldCheck([&steps](const platform::ProcessRequest& request, bool ended) {
      return steps->FrameChange(request, ended);
    });
    interpreter.SetResultCheck([&steps, &turn, &name](const platform::ProcessRequest& request) {
      if (pipeline::StepOfProgram(request.program, request.arguments, name) ==
          pipeline::ChainStep::Extractor) {
        // Before the extractor's reports are looked at: those of the images
        // before this one are then complete.
        if (turn >= 0) WaitForTurn(std::exchange(turn, -1));
        // From here on the reports may take this run's lines.
        stopsWaitForEnd.store(true);
      }
      return steps->Before(request);
    });
  }
  bool programCut = false;  // the last program was ended by a stop
  interpreter.SetProgramRunner([&programCut](const platform::ProcessRequest& request) {
    return RunProgramOfTheRun(request, programCut);
  });
  interpreter.SetStopCheck([] { return stopSignal.load() != 0; });
  // The programs of this run tell its results from those of earlier runs.
  const timespec started = pipeline::NoteBatchStart();
  interpreter.RunFile(run.batchFile);
  stopsWaitForEnd.store(true);
  const int stop = stopSignal.load();
  std::vector<pipeline::BatchFailure> failed = interpreter.failedLines();
  std::string report;
  if (stop != 0) {
    // What the stopped run wrote is read once its programs are over.
    locks->WaitForProgramsEnd();
    std::cout << "\n";
    std::vector<pipeline::BatchFailure> before = failed;
    if (programCut && !before.empty()) before.pop_back();
    report =
        pipeline::FormatFailureReport(run.batchFile, before) + pipeline::StoppedRunReport(stop);
  } else {
    report = pipeline::FormatFailureReport(run.batchFile, failed);
  }
  // Taken while the image is still this run's: no later run has touched its
  // files or reports yet.
  if (steps && RunsTheExtractor(run.batchFile, name)) {
    pipeline::ChainRunOutcome outcome =
        stop != 0 ? pipeline::EvaluateStoppedChainRun(name, failed, programCut, steps->extractor(),
                                                      started, pipeline::StoppedRunText(stop),
                                                      steps->secondCentroid())
                  : pipeline::EvaluateChainRun(name, failed, steps->extractor(), started,
                                               steps->secondCentroid());
    outcome.notes = pipeline::ReadExtractorNotes(notes);
    report += pipeline::FormatChainOutcome(outcome);
  }
  const int status = finish(stop != 0 ? 128 + stop : interpreter.ExitStatus(), report);
  // Told; a stop that comes from now on ends the program at once.
  for (int signal : kEndingSignals) std::signal(signal, SIG_DFL);
  if (copy && status != 0 && stopSignal.load() == 0) {
    // The image is let go before the window waits to be read.
    locks.reset();
    WaitForKeyBeforeClosing();
  }
  return status;
}

// The descriptor of a --turn value, kept from the programs the run starts;
// -1 when it is no open descriptor.
int TurnDescriptor(const char* text) {
  char* end = nullptr;
  const long fd = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || fd < 0 || fd > INT32_MAX) return -1;
  if (::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC) != 0) return -1;
  return static_cast<int>(fd);
}

std::string Self() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("batchrun") : self.string();
}

// Terminal programs differ in how they pass on the command after "-e"; some
// join it into one text and split it again. So the run reaches the runner in
// the window through the environment, and the command line holds no path.
constexpr const char* kFileVariable = "VELMORA_BATCHRUN_FILE";
constexpr const char* kParametersVariable = "VELMORA_BATCHRUN_PARAMETERS";
constexpr const char* kFolderVariable = "VELMORA_BATCHRUN_FOLDER";
constexpr const char* kImageVariable = "VELMORA_BATCHRUN_IMAGE";
constexpr const char* kLockImageVariable = "VELMORA_BATCHRUN_LOCK";
constexpr const char* kLockFolderVariable = "VELMORA_BATCHRUN_LOCK_FOLDER";
constexpr const char* kFrameVariable = "VELMORA_BATCHRUN_FRAME";
constexpr const char* kFrameStampVariable = "VELMORA_BATCHRUN_FRAME_STAMP";

bool Exists(const std::string& path) {
  struct stat info;
  const std::optional<std::string> native = Native(path);
  return native && ::stat(native->c_str(), &info) == 0;
}

// How long a terminal window may take to start its run before the run goes
// on detached instead.
constexpr auto kTerminalStartLimit = std::chrono::seconds(10);

bool StartInTerminal(const Run& run) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  if (ec) return false;
  ::setenv(kFileVariable, run.batchFile.c_str(), 1);
  ::setenv(kParametersVariable, run.parameters.c_str(), 1);
  ::setenv(kFolderVariable, here.c_str(), 1);
  ::setenv(kImageVariable, run.image.c_str(), 1);
  ::setenv(kLockImageVariable, run.lockImage ? "1" : "", 1);
  ::setenv(kLockFolderVariable, run.lockFolder.c_str(), 1);
  ::setenv(kFrameVariable, run.frame ? run.frame->path.c_str() : "", 1);
  ::setenv(kFrameStampVariable,
           run.frame ? velmora::image::FileStampText(run.frame->stamp).c_str() : "", 1);
  for (const char* terminal : {"x-terminal-emulator", "xterm"}) {
    try {
      platform::ProcessRequest request;
      request.program = platform::ResolveProgram(terminal);
      request.arguments = {"-e", Self(), "--wait-from-environment"};
      request.wait = false;
      platform::RunProcess(request);
    } catch (const platform::ProcessError&) {
      continue;
    }
    // The runner in the window makes the log when it starts. A window that
    // never starts it (no display to open) leaves the run to the detached
    // form, once the log is claimed for it.
    const std::string log = pipeline::BatchLogPath(run.batchFile);
    const auto limit = std::chrono::steady_clock::now() + kTerminalStartLimit;
    while (std::chrono::steady_clock::now() < limit) {
      if (Exists(log)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const int claimed = ClaimLog(log);
    if (claimed < 0) return true;
    ::close(claimed);
    std::cerr << "batchrun: the terminal window did not start " << run.batchFile
              << "; it runs without a window\n";
    return false;
  }
  return false;
}

int RunFromEnvironment() {
  const char* file = std::getenv(kFileVariable);
  const char* parameters = std::getenv(kParametersVariable);
  const char* folder = std::getenv(kFolderVariable);
  const char* image = std::getenv(kImageVariable);
  const char* lockImage = std::getenv(kLockImageVariable);
  const char* lockFolder = std::getenv(kLockFolderVariable);
  const char* frame = std::getenv(kFrameVariable);
  const char* frameStamp = std::getenv(kFrameStampVariable);
  if (!file || !folder) return Usage();
  std::error_code ec;
  std::filesystem::current_path(folder, ec);
  if (ec) {
    std::cerr << "batchrun: no such folder " << folder << "\n";
    return 1;
  }
  Run run;
  run.batchFile = file;
  run.parameters = parameters ? parameters : "";
  run.image = image ? image : "";
  run.lockImage = lockImage && *lockImage;
  run.lockFolder = lockFolder ? lockFolder : "";
  if (frame && *frame && frameStamp) {
    const auto stamp = velmora::image::ParseFileStamp(frameStamp);
    if (!stamp) return Usage();
    run.frame = pipeline::PreparedFrame{frame, *stamp};
  }
  run.statusFile = pipeline::BatchStatusPath(run.batchFile);
  run.copyLog = pipeline::BatchLogPath(run.batchFile);
  return RunHere(run);
}

// The arguments that ask a runner for the locks and checks of run.
std::vector<std::string> LockArguments(const Run& run) {
  std::vector<std::string> arguments;
  if (!run.image.empty()) arguments = {run.lockImage ? "--lock" : "--image", run.image};
  if (run.frame) {
    for (const std::string& argument : pipeline::PreparedFrameArguments(*run.frame)) {
      arguments.push_back(argument);
    }
  }
  if (!run.lockFolder.empty()) {
    arguments.push_back("--lock-folder");
    arguments.push_back(run.lockFolder);
  }
  return arguments;
}

int StartDetached(const Run& run) {
  // A new run of the batch file: the log and status of an earlier one go,
  // so that they are never taken for this run's.
  platform::RemoveFile(pipeline::BatchLogPath(run.batchFile));
  platform::RemoveFile(pipeline::BatchStatusPath(run.batchFile));
  // Held from here and handed to the runner, so that the run never looks
  // ended before its runner holds it itself.
  const int hold = pipeline::HoldBatchFile(run.batchFile);
  struct Release {
    int fd;
    ~Release() {
      if (fd >= 0) ::close(fd);
    }
  } release{hold};
  if (StartInTerminal(run)) return 0;
  platform::ProcessRequest request;
  request.program = Self();
  request.arguments = {"--wait", "--status", pipeline::BatchStatusPath(run.batchFile)};
  for (const std::string& argument : LockArguments(run)) request.arguments.push_back(argument);
  request.arguments.push_back(run.batchFile);
  request.arguments.push_back(run.parameters);
  request.wait = false;
  request.standardInput = "/dev/null";
  request.standardOutput = pipeline::BatchLogPath(run.batchFile);
  request.errorToOutput = true;
  if (hold >= 0) request.inheritedDescriptors = {hold};
  try {
    platform::RunProcess(request);
  } catch (const platform::ProcessError& error) {
    std::cerr << "batchrun: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const velmora::common::EscapedOutput escapedOut(std::cout), escapedErr(std::cerr);
  if (argc == 2 && std::strcmp(argv[1], "--wait-from-environment") == 0) {
    return RunFromEnvironment();
  }
  bool wait = false;
  Run run;
  int index = 1;
  for (; index < argc; ++index) {
    if (std::strcmp(argv[index], "--wait") == 0) {
      wait = true;
    } else if ((std::strcmp(argv[index], "--lock") == 0 ||
                std::strcmp(argv[index], "--image") == 0) &&
               index + 1 < argc) {
      run.lockImage = std::strcmp(argv[index], "--lock") == 0;
      run.image = argv[++index];
    } else if (std::strcmp(argv[index], "--lock-folder") == 0 && index + 1 < argc) {
      run.lockFolder = argv[++index];
    } else if (std::strcmp(argv[index], "--status") == 0 && index + 1 < argc) {
      run.statusFile = argv[++index];
    } else if (std::strcmp(argv[index], "--turn") == 0 && index + 1 < argc) {
      run.turn = TurnDescriptor(argv[++index]);
      if (run.turn < 0) {
        std::cerr << "batchrun: --turn needs an open descriptor\n";
        return Usage();
      }
    } else if (std::strcmp(argv[index], "--seeing-test") == 0 && index + 1 < argc) {
      run.seeingTest = argv[++index];
    } else if (std::strcmp(argv[index], pipeline::kPreparedFrameOption) == 0 && index + 2 < argc) {
      const auto stamp = velmora::image::ParseFileStamp(argv[index + 2]);
      if (!stamp) {
        std::cerr << "batchrun: --frame needs a frame and its stamp\n";
        return Usage();
      }
      run.frame = pipeline::PreparedFrame{argv[index + 1], *stamp};
      index += 2;
    } else if (std::strcmp(argv[index], "--lock") == 0 ||
               std::strcmp(argv[index], "--image") == 0 ||
               std::strcmp(argv[index], "--lock-folder") == 0 ||
               std::strcmp(argv[index], "--status") == 0 ||
               std::strcmp(argv[index], "--turn") == 0 ||
               std::strcmp(argv[index], "--seeing-test") == 0 ||
               std::strcmp(argv[index], pipeline::kPreparedFrameOption) == 0) {
      std::cerr << "batchrun: " << argv[index] << " needs a value\n";
      return Usage();
    } else if (velmora::common::IsOption(argv[index])) {
      // Never taken for a batch file: "--help" would leave "--help.log".
      return velmora::common::AnswerOption(argv[index], "batchrun", kUsage, std::cout, std::cerr,
                                           2);
    } else {
      break;
    }
  }
  if (index >= argc) return Usage();
  if (run.frame && run.image.empty()) {
    std::cerr << "batchrun: --frame goes with --lock or --image\n";
    return Usage();
  }
  run.batchFile = argv[index++];
  for (; index < argc; ++index) run.parameters += std::string(" ") + argv[index];
  return wait ? RunHere(run) : StartDetached(run);
}
