#include "pipeline/work_file_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/process.h"
#include "restricted_child.h"
#include "special_files.h"
#include "temp_drive.h"

namespace fs = std::filesystem;
using velmora::testing::RunWithTimeLimit;
using velmora::testing::SpecialFile;
using velmora::testing::SpecialFiles;
using velmora::testing::TempDrive;

namespace velmora::pipeline {
namespace {

// The file type at a path, links not followed: what the test made there.
fs::file_type TypeAt(const fs::path& path) { return fs::symlink_status(path).type(); }

// Something that is no file (a FIFO, a folder, a device, a socket) where an
// image's lock file or its folder's goes is never waited on, opened as a
// lock or removed: the lock is not taken and says which file it met, and a
// writer of the image's files outside a run writes nothing.
TEST(WorkFileLock, ALockFileThatIsNoFileIsNamedNeverWaitedOn) {
  for (const SpecialFile& special : SpecialFiles()) {
    for (const std::string name : {"m1.lock", ".lock"}) {
      SCOPED_TRACE(name + ": " + special.kind);
      TempDrive drive;
      fs::create_directories(drive.root() / "obs");
      const fs::path path = drive.root() / "obs" / name;
      special.make(path);
      const fs::file_type made = TypeAt(path);
      const std::string refusal = "C:\\obs\\" + name + " is not written: " + special.why;
      const std::optional<bool> refused = RunWithTimeLimit(20, [&] {
        const WorkFileLock lock("C:\\obs\\", "m1");
        const WorkFilesWriterLock writer("C:\\obs\\", "m1");
        bool ok = !lock.held() && lock.refusal() == refusal && writer.busy() &&
                  writer.BusyText("the star match file C:\\obs\\m1.shf") ==
                      refusal +
                          ": the work files of C:\\obs\\m1 cannot be locked, so the star match "
                          "file C:\\obs\\m1.shf was not written.";
        if (name == ".lock") {
          const FolderWorkFilesLock folder("C:\\obs\\");
          ok = ok && !folder.held() && folder.refusal() == refusal;
        }
        return ok;
      });
      EXPECT_EQ(refused, std::optional<bool>(true));
      EXPECT_EQ(TypeAt(path), made);
    }
  }
}

#ifdef VELMORA_BATCHRUN
// A run of the desktop's that should hold the image's lock runs nothing when
// the lock file is no file, and says why.
TEST(WorkFileLock, ABatchRunWhoseLockFileIsNoFileRunsNothing) {
  TempDrive drive;
  drive.Write("obs/m1.fit", "");
  drive.Write("CODE/job.bat", "echo off\r\nsh -c \"echo ran > ran.txt\"\r\n");
  ::mkfifo((drive.root() / "obs" / "m1.lock").c_str(), 0644);
  const std::optional<bool> ran = RunWithTimeLimit(20, [] {
    platform::ProcessRequest request;
    request.program = VELMORA_BATCHRUN;
    request.arguments = {"--wait", "--lock", "C:\\obs\\m1", "C:\\CODE\\job.bat"};
    request.workingFolder = "C:\\obs\\";
    request.standardOutput = "C:\\out.txt";
    request.errorToOutput = true;
    request.endWithCaller = true;
    return platform::RunProcess(request).exitCode == 1;
  });
  EXPECT_EQ(ran, std::optional<bool>(true));
  EXPECT_NE(drive.Read("out.txt").find(
                "batchrun: C:\\obs\\m1.lock is not written: it is a FIFO (a named pipe), not a "
                "file: the work files cannot be locked; nothing is run\n"),
            std::string::npos)
      << drive.Read("out.txt");
  EXPECT_FALSE(fs::exists(drive.root() / "obs" / "ran.txt"));
  EXPECT_TRUE(fs::is_fifo(drive.root() / "obs" / "m1.lock"));
}
#endif

}  // namespace
}  // namespace velmora::pipeline
