// Each run of batch files gets a folder of its own below the centroid
// program folder ("runs\<date>-<time>-<process>-<n>\"), which holds its
// keyboard answer file "Blank.txt", its batch files, and for each batch
// file the runner's log (".log") and, once the run has ended, its status
// (".status"). Runs started at the same time, from one program or several,
// never write, start or read each other's batch files, answers or logs, and
// a log is never an earlier run's.
//
// Whether a run goes on is told by locks, not by time: the one who made the
// folder holds it until its batch files are started, and a batch file's
// runner holds the batch file (HoldBatchFile) for as long as it or a program
// it started runs. A run whose runner is gone without leaving its status
// (killed) has ended all the same.
#pragma once

#include <chrono>
#include <string>

namespace velmora::pipeline {

// A run folder, held by the one who made it for as long as this lives.
class BatchRunFolder {
 public:
  BatchRunFolder() = default;
  // Makes a new run folder below programFolder (ending with a backslash),
  // which must be there; empty() when it cannot be made.
  static BatchRunFolder Create(const std::string& programFolder);
  ~BatchRunFolder();
  BatchRunFolder(BatchRunFolder&& other) noexcept;
  BatchRunFolder& operator=(BatchRunFolder&& other) noexcept;

  // Its Windows path, ending with a backslash; "" when there is none.
  const std::string& path() const { return path_; }
  bool empty() const { return path_.empty(); }
  // Lets go of the folder, which stays.
  void LetGo();

 private:
  std::string path_;
  int fd_ = -1;
};

// How long the folder of a run that has ended is kept, so that its logs can
// still be read.
inline constexpr std::chrono::hours kEndedRunsKept{24 * 30};

// Removes a run folder and everything in it.
void RemoveBatchRunFolder(const std::string& runFolder);

// Removes the run folders below programFolder whose runs have all ended
// (every batch file has its status, or its runner is gone) once they are
// older than maxAge, and at once when they hold no log to read (a chain
// run's logs lie beside its images); runs still going on are kept. The
// count removed.
int RemoveEndedBatchRunFolders(const std::string& programFolder, std::chrono::hours maxAge);

// The runner's log and status of a batch file: its name with ".log" and
// ".status" in place of its extension.
std::string BatchLogPath(const std::string& batchFile);
std::string BatchStatusPath(const std::string& batchFile);
// The file where the extractor a batch file runs leaves its notes
// (extractor_notes.h): its name with ".notes" in place of its extension.
std::string BatchNotesPath(const std::string& batchFile);

// The runner's hold on its batch file: a descriptor (closed on a start, but
// to be passed on to the programs it runs), or -1 when the file cannot be
// opened. The batch file counts as running while any holder lives.
int HoldBatchFile(const std::string& batchFile);
// Whether a runner, or a program it started, still holds the batch file.
bool BatchFileRunning(const std::string& batchFile);
// Waits until no runner or program holds the batch file any more: a runner
// that was stopped may leave a program that ends with it still at work (one
// that holds off the stop until its files agree). The caller holds none.
void WaitForBatchFileEnd(const std::string& batchFile);

}  // namespace velmora::pipeline
