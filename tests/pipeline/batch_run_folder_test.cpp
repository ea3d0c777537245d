// Run folders of their own for the runs of batch files, their clean-up, and
// the lock on an image's work files.
#include "pipeline/batch_run_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "pipeline/work_file_lock.h"
#include "temp_drive.h"

using namespace velmora::pipeline;
using velmora::testing::TempDrive;
namespace fs = std::filesystem;

namespace {

TEST(BatchRunFolder, EveryRunGetsAFolderOfItsOwnBelowAnExistingProgramFolder) {
  TempDrive drive;
  fs::create_directories(drive.root() / "CODE");
  const std::string first = CreateBatchRunFolder("C:\\CODE\\");
  const std::string second = CreateBatchRunFolder("C:\\CODE\\");
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(first.rfind("C:\\CODE\\runs\\", 0), 0u) << first;
  EXPECT_EQ(first.back(), '\\');
  EXPECT_EQ(std::distance(fs::directory_iterator(drive.root() / "CODE" / "runs"),
                          fs::directory_iterator()),
            2);
  // A program folder that is not there is never made for a run.
  EXPECT_EQ(CreateBatchRunFolder("C:\\nowhere\\"), "");
  EXPECT_FALSE(fs::exists(drive.root() / "nowhere"));
  EXPECT_EQ(BatchLogPath("C:\\CODE\\runs\\r\\m1.bat"), "C:\\CODE\\runs\\r\\m1.log");
  EXPECT_EQ(BatchStatusPath("C:\\CODE\\runs\\r.1\\m1.bat"), "C:\\CODE\\runs\\r.1\\m1.status");
  RemoveBatchRunFolder(first);
  EXPECT_EQ(std::distance(fs::directory_iterator(drive.root() / "CODE" / "runs"),
                          fs::directory_iterator()),
            1);
}

// Only runs that have ended (every batch file has its status) and are old
// go; a run still going on is kept however old.
TEST(BatchRunFolder, EndedOldRunsAreRemovedAndRunningOnesKept) {
  TempDrive drive;
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 40);
  struct Run {
    const char* name;
    bool ended, isOld, kept;
  };
  const Run runs[] = {{"ended-old", true, true, false},
                      {"running-old", false, true, true},
                      {"ended-new", true, false, true}};
  for (const Run& run : runs) {
    const std::string folder = std::string("CODE/runs/") + run.name + "/";
    drive.Write(folder + "m1.bat", "echo off\r\n");
    drive.Write(folder + "m2.bat", "echo off\r\n");
    drive.Write(folder + "m1.status", "exit status 0\n");
    if (run.ended) drive.Write(folder + "m2.status", "exit status 1\n");
    if (run.isOld) fs::last_write_time(drive.root() / folder, old);
  }
  EXPECT_EQ(RemoveEndedBatchRunFolders("C:\\CODE\\", std::chrono::hours(24 * 30)), 1);
  for (const Run& run : runs) {
    EXPECT_EQ(fs::exists(drive.root() / "CODE" / "runs" / run.name), run.kept) << run.name;
  }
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
  EXPECT_FALSE(fs::exists(drive.root() / "obs" / "m1.lock"));
  // Another image of the folder does not wait.
  WorkFileLock m1("C:\\obs\\", "m1");
  bool waited = false;
  WorkFileLock m2("C:\\obs\\", "m2", [&] { waited = true; });
  EXPECT_TRUE(m2.held());
  EXPECT_FALSE(waited);
  // A folder that is not there takes no lock and does not wait.
  EXPECT_FALSE(WorkFileLock("C:\\missing\\", "m1").held());
}

}  // namespace
