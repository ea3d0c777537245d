// "delfiles.bat": its exact lines, the refusals that keep it from deleting
// in the wrong place, and a real run by the batch runner that removes the
// ticked groups of one folder and nothing else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>

#include "descriptor_keeper.h"
#include "pipeline/batch_files.h"
#include "pipeline/work_file_lock.h"
#include "platform/process.h"
#include "platform/win_file.h"
#include "temp_drive.h"

using namespace velmora::pipeline;
using velmora::testing::TempDrive;
namespace fs = std::filesystem;

namespace {

std::string Lines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

const std::vector<std::string> kHead = {"echo off          ", "cls               ",
                                        "cd D:\\obs\\     "};

TEST(DeleteFilesBatch, OnlyMatchingFilesGivesFourLines) {
  DeleteGroups groups;
  groups.matching = true;
  EXPECT_EQ(DeleteFilesBatch("D:\\obs\\", groups, "C:\\mpc.mpc", "C:\\header.mpc"),
            Lines({kHead[0], kHead[1], kHead[2], "del *.shf\t"}));
}

TEST(DeleteFilesBatch, EveryGroupInWritingOrder) {
  DeleteGroups all{true, true, true, true, true, true, true};
  std::vector<std::string> lines = kHead;
  for (const char* line :
       {"del *.cat   ", "del *.coo   ", "del *.gaia  ", "del *.cnt\t\t", "del *.ast\t\t",
        "del *.ast1\t\t", "del *.log\t\t", "del *.stats\t", "del *.bp\t\t", "del *.test\t\t",
        "del *.dat\t\t", "del *.ref\t\t", "del *.shf\t", "del *.mpc\t", "del *.xy\t",
        "del C:\\work\\mpc.mpc ", "del C:\\work\\header.mpc "}) {
    lines.push_back(line);
  }
  EXPECT_EQ(DeleteFilesBatch("D:\\obs\\", all, "C:\\work\\mpc.mpc", "C:\\work\\header.mpc"),
            Lines(lines));
  EXPECT_TRUE(all.Any());
  EXPECT_FALSE(DeleteGroups{}.Any());
}

TEST(DeleteFilesBatch, NothingTickedKeepsTheThreeFixedLines) {
  EXPECT_EQ(DeleteFilesBatch("D:\\obs\\", {}, "", ""), Lines(kHead));
}

TEST(DeleteFilesBatch, FoldersWithBlanksAreQuotedAndUnsafeOnesRefused) {
  DeleteGroups groups;
  groups.allMeasures = true;
  EXPECT_EQ(
      DeleteFilesBatch("D:\\my obs\\", groups, "C:\\my work\\mpc.mpc", ""),
      Lines({kHead[0], kHead[1], "cd \"D:\\my obs\\\"     ", "del \"C:\\my work\\mpc.mpc\" "}));
  EXPECT_THROW(DeleteFilesBatch("", groups, "C:\\mpc.mpc", ""), BatchTextError);
  EXPECT_THROW(DeleteFilesBatch("D:\\a&b\\", groups, "C:\\mpc.mpc", ""), BatchTextError);
  EXPECT_THROW(DeleteFilesBatch("D:\\obs\\", groups, "C:\\x|y.mpc", ""), BatchTextError);
  // A path of a group that is not ticked is not written, so it is not checked.
  EXPECT_NO_THROW(DeleteFilesBatch("D:\\obs\\", groups, "C:\\mpc.mpc", "C:\\x|y.mpc"));
}

TEST(OwnBatchFiles, RecognisedByNameOrByTheChainTheyRun) {
  struct Case {
    std::string name, head;
    bool own;
  };
  for (const Case& c :
       {Case{"centroid1.bat", "", true}, Case{"CENTROID2.BAT", "", true},
        Case{"astromt1.bat", "", true}, Case{"DelFiles.bat", "", true},
        Case{"m1.bat", "x pellucor2.dll m1.ast\r\ny pellucor1.dll m1.mpc", true},
        Case{"m1.bat", "x pellucor2.dll m1.ast", false}, Case{"backup.bat", "copy a b", false},
        Case{"m1.txt", "pellucor1.dll pellucor2.dll", false}}) {
    EXPECT_EQ(IsOwnBatchFile(c.name, c.head), c.own) << c.name;
  }
}

TEST(OwnBatchFiles, DeletingLeavesTheUsersBatchFiles) {
  TempDrive drive;
  drive.Write("CODE/centroid1.bat", "echo");
  drive.Write("CODE/m1.bat", "pellucor2.dll m1.ast\r\npellucor1.dll m1.mpc\r\n");
  drive.Write("CODE/mine.bat", "echo mine\r\n");
  drive.Write("CODE/Spotwell.exe", "");
  EXPECT_EQ(DeleteOwnBatchFiles("C:\\CODE\\"), 2);
  EXPECT_FALSE(fs::exists(drive.root() / "CODE" / "centroid1.bat"));
  EXPECT_FALSE(fs::exists(drive.root() / "CODE" / "m1.bat"));
  EXPECT_TRUE(fs::exists(drive.root() / "CODE" / "mine.bat"));
  EXPECT_TRUE(fs::exists(drive.root() / "CODE" / "Spotwell.exe"));
}

#if defined(VELMORA_BATCHRUN)

std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(DeleteFilesBatch, RunDeletesTheTickedGroupsOfTheFolderOnly) {
  TempDrive drive;
  for (const char* name : {"m1.fit", "m1.cat", "m1.coo", "m1.gaia", "m1.cnt", "m1.00.cnt", "m1.ast",
                           "m1.ast1", "m1cnt.log", "m1.stats", "m1bp", "m1.bp", "seeing.test",
                           "m1.dat", "stack.ref", "m1.shf", "m1.mpc", "m1.xy", "notes.txt"}) {
    drive.Write(std::string("my obs/") + name, "x");
  }
  drive.Write("other/m2.cnt", "x");
  drive.Write("mpc.mpc", "report");
  drive.Write("header.mpc", "header");
  drive.Write("CODE/Spotwell.exe", "");
  DeleteGroups groups;
  groups.catalog = groups.astrometric = groups.matching = groups.localMeasures = true;
  groups.allMeasures = true;
  ASSERT_TRUE(velmora::platform::WriteFileAtomic(
      "C:\\CODE\\delfiles.bat",
      DeleteFilesBatch("C:\\my obs\\", groups, "C:\\mpc.mpc", "C:\\header.mpc")));

  velmora::platform::ProcessRequest request;
  request.program = VELMORA_BATCHRUN;
  request.arguments = {"--wait", "C:\\CODE\\delfiles.bat", " "};
  request.workingFolder = "C:\\my obs\\";
  request.standardOutput = "C:\\run.log";
  request.errorToOutput = true;
  ASSERT_TRUE(velmora::platform::RunProcess(request).ok());

  EXPECT_EQ(FilesIn(drive.root() / "my obs"),
            (std::set<std::string>{"m1.fit", "m1bp", "m1.xy", "notes.txt"}))
      << drive.Read("run.log");
  EXPECT_TRUE(fs::exists(drive.root() / "other" / "m2.cnt"));
  EXPECT_FALSE(fs::exists(drive.root() / "mpc.mpc"));
  EXPECT_TRUE(fs::exists(drive.root() / "header.mpc"));
}

// The deletion of a folder's work files waits for the run of an image
// there, whoever holds its lock now, and deletes once it has ended.
TEST(DeleteFilesBatch, TheDeletionWaitsForTheRunsOfItsFolder) {
  TempDrive drive;
  drive.Write("obs/m1.cnt", "x");
  fs::create_directories(drive.root() / "CODE");
  DeleteGroups groups;
  groups.astrometric = true;
  ASSERT_TRUE(velmora::platform::WriteFileAtomic("C:\\CODE\\delfiles.bat",
                                                 DeleteFilesBatch("C:\\obs\\", groups, "", "")));
  auto lock = std::make_unique<WorkFileLock>("C:\\obs\\", "m1");
  velmora::testing::DescriptorKeeper run(lock->descriptors());
  lock.reset();
  velmora::platform::ProcessRequest request;
  request.program = VELMORA_BATCHRUN;
  request.arguments = {"--wait",
                       "--lock-folder",
                       "C:\\obs\\",
                       "--status",
                       "C:\\CODE\\delfiles.status",
                       "C:\\CODE\\delfiles.bat",
                       " "};
  request.workingFolder = "C:\\obs\\";
  request.standardOutput = "C:\\run.log";
  request.errorToOutput = true;
  request.wait = false;
  velmora::platform::RunProcess(request);
  for (int i = 0; i < 500 && drive.Read("run.log").find("Waiting") == std::string::npos; ++i) {
    usleep(10000);
  }
  EXPECT_EQ(drive.Read("run.log"),
            "Waiting for the runs on the images of C:\\obs\\ to end . . .\n");
  EXPECT_TRUE(fs::exists(drive.root() / "obs" / "m1.cnt"));
  run.End();
  for (int i = 0; i < 500 && drive.Read("CODE/delfiles.status").empty(); ++i) usleep(10000);
  EXPECT_EQ(drive.Read("CODE/delfiles.status"), "exit status 0\n");
  EXPECT_FALSE(fs::exists(drive.root() / "obs" / "m1.cnt"));
}
#endif

}  // namespace
