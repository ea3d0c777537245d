// Each run of batch files gets a folder of its own below the centroid
// program folder ("runs\<date>-<time>-<process>-<n>\"), which holds its
// keyboard answer file "Blank.txt", its batch files, and for each batch
// file the runner's log (".log") and, once the run has ended, its status
// (".status"). Runs started at the same time, from one program or several,
// never write, start or read each other's batch files, answers or logs, and
// a log is never an earlier run's.
#pragma once

#include <chrono>
#include <string>

namespace velmora::pipeline {

// Creates a new run folder below programFolder (ending with a backslash),
// which must be there; its Windows path, ending with a backslash, or ""
// when it cannot be made.
std::string CreateBatchRunFolder(const std::string& programFolder);

// Removes a run folder and everything in it.
void RemoveBatchRunFolder(const std::string& runFolder);

// Removes the run folders below programFolder whose runs have all ended
// (every batch file has its status) and that are older than maxAge; runs
// still going on are kept. The count removed.
int RemoveEndedBatchRunFolders(const std::string& programFolder, std::chrono::hours maxAge);

// The runner's log and status of a batch file: its name with ".log" and
// ".status" in place of its extension.
std::string BatchLogPath(const std::string& batchFile);
std::string BatchStatusPath(const std::string& batchFile);

}  // namespace velmora::pipeline
