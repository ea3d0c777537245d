// Run folders of their own for the runs of batch files, their clean-up, and
// the lock on an image's work files.
#include "pipeline/batch_run_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "descriptor_keeper.h"
#include "pipeline/work_file_lock.h"
#include "temp_drive.h"

using namespace velmora::pipeline;
using velmora::testing::DescriptorKeeper;
using velmora::testing::TempDrive;
namespace fs = std::filesystem;

namespace {

long Entries(const fs::path& folder) {
  return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
}

TEST(BatchRunFolder, EveryRunGetsAFolderOfItsOwnBelowAnExistingProgramFolder) {
  TempDrive drive;
  fs::create_directories(drive.root() / "CODE");
  BatchRunFolder first = BatchRunFolder::Create("C:\\CODE\\");
  const BatchRunFolder second = BatchRunFolder::Create("C:\\CODE\\");
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first.path(), second.path());
  EXPECT_EQ(first.path().rfind("C:\\CODE\\runs\\", 0), 0u) << first.path();
  EXPECT_EQ(first.path().back(), '\\');
  EXPECT_EQ(Entries(drive.root() / "CODE" / "runs"), 2);
  // A program folder that is not there is never made for a run.
  EXPECT_TRUE(BatchRunFolder::Create("C:\\nowhere\\").empty());
  EXPECT_FALSE(fs::exists(drive.root() / "nowhere"));
  EXPECT_EQ(BatchLogPath("C:\\CODE\\runs\\r\\m1.bat"), "C:\\CODE\\runs\\r\\m1.log");
  EXPECT_EQ(BatchStatusPath("C:\\CODE\\runs\\r.1\\m1.bat"), "C:\\CODE\\runs\\r.1\\m1.status");
  RemoveBatchRunFolder(first.path());
  EXPECT_EQ(Entries(drive.root() / "CODE" / "runs"), 1);
}

// A run has ended when every batch file has its status or lost its runner;
// the folder of one that ended goes once it is old, or at once when it
// holds no log to read. A folder held by its maker, or a batch file held by
// its runner, is kept however old.
TEST(BatchRunFolder, EndedRunsAreRemovedAndRunningOnesKept) {
  TempDrive drive;
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 40);
  struct Run {
    const char* name;
    bool m2Status, m2Held, log, isOld, kept;
  };
  const Run runs[] = {
      {"ended-old", true, false, true, true, false},
      {"ended-new", true, false, true, false, true},
      {"ended-new-without-log", true, false, false, false, false},
      {"running-old", false, true, true, true, true},
      {"runner-gone-old", false, false, true, true, false},
      {"runner-gone-new", false, false, true, false, true},
      {"runner-gone-new-without-log", false, false, false, false, false},
      // The runner left its status and is about to let go.
      {"status-and-held-old", true, true, true, true, false},
  };
  std::vector<int> holds;
  for (const Run& run : runs) {
    const std::string folder = std::string("CODE/runs/") + run.name + "/";
    drive.Write(folder + "m1.bat", "echo off\r\n");
    drive.Write(folder + "m2.bat", "echo off\r\n");
    drive.Write(folder + "m1.status", "exit status 0\n");
    if (run.log) drive.Write(folder + "m1.log", "echo off\n");
    if (run.m2Status) drive.Write(folder + "m2.status", "exit status 1\n");
    if (run.m2Held) holds.push_back(HoldBatchFile("C:\\" + folder + "m2.bat"));
    if (run.isOld) fs::last_write_time(drive.root() / folder, old);
  }
  // Made just now, its batch files not written yet: held by its maker.
  const BatchRunFolder made = BatchRunFolder::Create("C:\\CODE\\");
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(RemoveEndedBatchRunFolders("C:\\CODE\\", kEndedRunsKept), 5);
  for (const Run& run : runs) {
    EXPECT_EQ(fs::exists(drive.root() / "CODE" / "runs" / run.name), run.kept) << run.name;
  }
  EXPECT_TRUE(
      fs::exists(drive.root() / "CODE" / "runs" / made.path().substr(13, made.path().size() - 14)));
  for (int fd : holds) ::close(fd);
}

// A batch file runs while its runner or any program it passed its hold to
// lives: a runner killed before its programs does not end the run.
TEST(BatchRunFolder, ABatchFileRunsUntilTheLastHolderEnds) {
  TempDrive drive;
  drive.Write("CODE/runs/r/m1.bat", "echo off\r\n");
  const std::string batch = "C:\\CODE\\runs\\r\\m1.bat";
  EXPECT_FALSE(BatchFileRunning(batch));
  EXPECT_FALSE(BatchFileRunning("C:\\CODE\\runs\\r\\missing.bat"));
  const int hold = HoldBatchFile(batch);
  ASSERT_GE(hold, 0);
  EXPECT_TRUE(BatchFileRunning(batch));
  DescriptorKeeper program({hold});
  ::close(hold);
  EXPECT_TRUE(BatchFileRunning(batch));
  program.End();
  EXPECT_FALSE(BatchFileRunning(batch));
}

TEST(WorkFileLock, ASecondRunOfAnImageWaitsUntilTheFirstLetsGo) {
  TempDrive drive;
  fs::create_directories(drive.root() / "obs");
  std::atomic<bool> secondHeld{false}, told{false};
  std::thread second;
  {
    WorkFileLock first("C:\\obs\\", "M1");
    ASSERT_TRUE(first.held());
    EXPECT_TRUE(fs::exists(drive.root() / "obs" / "m1.lock"));
    EXPECT_TRUE(WorkFileLock::HeldHere("C:\\obs\\", "m1"));
    EXPECT_TRUE(WorkFileLock("C:\\obs\\", "m1", WorkFileLock::NoWaiting{}).busy());
    // Another spelling of the name is the same image.
    second = std::thread([&] {
      WorkFileLock lock("C:\\obs\\", "m1", [&] { told = true; });
      secondHeld = lock.held();
    });
    for (int i = 0; i < 500 && !told; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(told);
    EXPECT_FALSE(secondHeld);
  }
  second.join();
  EXPECT_TRUE(secondHeld);
  EXPECT_FALSE(WorkFileLock::HeldHere("C:\\obs\\", "m1"));
  EXPECT_FALSE(fs::exists(drive.root() / "obs" / "m1.lock"));
  EXPECT_FALSE(fs::exists(drive.root() / "obs" / WorkFileLock::FolderLockName()));
  // Another image of the folder does not wait.
  WorkFileLock m1("C:\\obs\\", "m1");
  bool waited = false;
  WorkFileLock m2("C:\\obs\\", "m2", [&] { waited = true; });
  EXPECT_TRUE(m2.held());
  EXPECT_FALSE(waited);
  // A folder that is not there takes no lock and does not wait.
  EXPECT_FALSE(WorkFileLock("C:\\missing\\", "m1").held());
  const WorkFileLock missing("C:\\missing\\", "m1", WorkFileLock::NoWaiting{});
  EXPECT_FALSE(missing.held());
  EXPECT_FALSE(missing.busy());
  // No image shares its lock file with the folder's own.
  EXPECT_NE(WorkFileLock::LockFilePath("C:\\obs\\", ""),
            std::string("C:\\obs\\") + WorkFileLock::FolderLockName());
}

// The lock passed on to a program of the run stays held after the one who
// took it let go (or was killed), until that program ends too.
TEST(WorkFileLock, AProgramOfTheRunKeepsTheImageUntilItEnds) {
  TempDrive drive;
  fs::create_directories(drive.root() / "obs");
  auto lock = std::make_unique<WorkFileLock>("C:\\obs\\", "m1");
  ASSERT_TRUE(lock->held());
  DescriptorKeeper program(lock->descriptors());
  lock.reset();
  EXPECT_TRUE(WorkFileLock("C:\\obs\\", "m1", WorkFileLock::NoWaiting{}).busy());
  // Its lock file stays for as long as it is held.
  EXPECT_TRUE(fs::exists(drive.root() / "obs" / "m1.lock"));
  program.End();
  const WorkFileLock next("C:\\obs\\", "m1", WorkFileLock::NoWaiting{});
  EXPECT_TRUE(next.held());
}

// Deleting a folder's work files waits for every run of an image there, and
// no run of one starts while it deletes.
TEST(WorkFileLock, TheDeletionOfAFoldersWorkFilesWaitsForItsRunsAndHoldsThemOff) {
  TempDrive drive;
  fs::create_directories(drive.root() / "obs");
  fs::create_directories(drive.root() / "other");
  std::atomic<bool> deleting{false}, told{false};
  std::thread deletion;
  {
    const WorkFileLock run("C:\\obs\\", "m1");
    deletion = std::thread([&] {
      FolderWorkFilesLock lock("C:\\obs\\", [&] { told = true; });
      deleting = lock.held();
      while (deleting) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    for (int i = 0; i < 500 && !told; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(told);
    EXPECT_FALSE(deleting);
  }
  for (int i = 0; i < 500 && !deleting; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(deleting);
  EXPECT_TRUE(WorkFileLock("C:\\obs\\", "m2", WorkFileLock::NoWaiting{}).busy());
  // Another folder is not held off.
  EXPECT_TRUE(WorkFileLock("C:\\other\\", "m2", WorkFileLock::NoWaiting{}).held());
  deleting = false;
  deletion.join();
  EXPECT_TRUE(WorkFileLock("C:\\obs\\", "m2", WorkFileLock::NoWaiting{}).held());
}

}  // namespace
