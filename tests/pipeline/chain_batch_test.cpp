// The image batch file run unattended by the batch runner, with stand-ins for
// the measuring programs and the real extractor: every line of the file does
// its part in the image folder, and the best measure reaches the reports.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <thread>

#include "pipeline/batch_files.h"
#include "platform/process.h"
#include "platform/win_file.h"
#include "temp_drive.h"

using namespace velmora::pipeline;
using velmora::testing::TempDrive;
namespace fs = std::filesystem;

namespace {

#if defined(VELMORA_BATCHRUN) && defined(VELMORA_PELLUCOR1)

void StandIn(const TempDrive& drive, const std::string& relative, const std::string& body) {
  fs::path path = drive.Write(relative, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
}

// An image batch file's input: the programs in C:\astro, the start folder
// C:\work with its collected report, the plate reduction of order 2.
ChainBatchInput ImageInput(const std::string& folder, const std::string& name, char note) {
  ChainBatchInput input;
  input.driveText = "C:";
  input.imageFolder = folder;
  input.name = name;
  input.spotwellPath = "C:\\astro\\Spotwell.exe";
  input.gridfixPath = "C:\\astro\\Gridfix2.exe";
  input.startFolder = "C:\\work\\";
  input.extractorArguments =
      ExtractorArgumentText(name, "C:\\work\\mpc.mpc", {"A12", note, true, false, "GAIA-DR3"});
  return input;
}

TEST(ChainBatch, ImageBatchRunsUnattendedAndLeavesTheBestMeasureInTheReports) {
  TempDrive drive;
  const std::string record =
      "K19A12B       C2023 05 12.88094312 30 00.123-05 20 30.45         17.5 R      568"
      " 0.300 0.400 Ast: 0.100 0.100 Obj: 0.200 0.200 SNR: 0.050 B: 0.020";
  ASSERT_EQ(record.size(), 146u);
  // Spotwell: name.shf -> name.cnt, name.cnt -> name.ast. The line filter
  // marks its file; the plate reduction leaves the observation file.
  StandIn(
      drive, "astro/Spotwell.exe",
      "case \"$1\" in *.shf) cp \"$1\" \"${1%.shf}.cnt\";; *.cnt) cp \"$1\" \"${1%.cnt}.ast\";; "
      "esac\n");
  StandIn(drive, "work/pellucor2.dll", "echo filtered >> \"$1\"\n");
  StandIn(drive, "astro/Gridfix2.exe", "printf '%s\\r\\n' '" + record + "' > \"${1%.ast}.mpc\"\n");
  fs::create_symlink(VELMORA_PELLUCOR1, drive.root() / "work" / "pellucor1.dll");
  drive.Write("work/mpc.mpc", "");
  drive.Write("my obs/m 1.shf", "star lines\n");
  drive.Write("my obs/m 1.mpc", "old observation file\n");

  const ChainBatchInput input = ImageInput("C:\\my obs\\", "m 1", 'K');
  const std::string centroidFolder = ProgramFolder(input.spotwellPath);
  ASSERT_TRUE(
      velmora::platform::WriteFileAtomic(centroidFolder + "Blank.txt", KeyboardAnswerBytes()));
  ASSERT_TRUE(velmora::platform::WriteFileAtomic(centroidFolder + "m 1.bat", ImageBatch(input)));

  velmora::platform::ProcessRequest request;
  request.program = VELMORA_BATCHRUN;
  request.arguments = {"--wait", centroidFolder + "m 1.bat",
                       BatchParameters(false, centroidFolder)};
  request.workingFolder = input.imageFolder;
  request.standardOutput = "C:\\run.log";
  request.errorToOutput = true;
  ASSERT_TRUE(velmora::platform::RunProcess(request).ok());
  const std::string log = drive.Read("run.log");

  EXPECT_EQ(drive.Read("my obs/m 1.cnt"), "star lines\n") << log;
  EXPECT_EQ(drive.Read("my obs/m 1.00.cnt"), "star lines\n");
  EXPECT_EQ(drive.Read("my obs/m 1.ast"), "star lines\nfiltered\n");
  EXPECT_EQ(drive.Read("my obs/m 1_old.ast"), "star lines\nfiltered\n");
  std::string reported = record.substr(0, 80);
  reported[13] = 'K';
  reported.replace(77, 3, "A12");
  EXPECT_EQ(drive.Read("work/mpc.mpc"), reported + "\r\n");
  EXPECT_EQ(drive.Read("my obs/mpc_local.mpc"), reported + "\r\n");
  EXPECT_EQ(drive.Read("my obs/mpc_localx.mpc"), reported + record.substr(80) + "\r\n");
  EXPECT_EQ(log.find("not found"), std::string::npos) << log;
  EXPECT_EQ(log.find("not recognized"), std::string::npos) << log;
}

// A plate reduction that fails after a good one, and leaves the good one's
// observation file where it was: the extractor does not run on it, and the
// run's status says that the reduction failed.
TEST(ChainBatch, AFailedReductionLeavesNothingForTheExtractor) {
  TempDrive drive;
  const std::string record =
      "     VLM0001  C2023 05 12.88094312 30 00.123-05 20 30.45         17.5 R      568"
      " 0.300 0.400 Ast: 0.100 0.100 Obj: 0.200 0.200 SNR: 0.050 B: 0.020";
  StandIn(drive, "work/pellucor2.dll", "echo filtered >> \"$1\"\n");
  StandIn(drive, "astro/Gridfix2.exe", "printf '%s\\r\\n' '" + record + "' > \"${1%.ast}.mpc\"\n");
  StandIn(drive, "astro/Gridfix3.exe", "echo 'No valid plate solution!'\nexit 1\n");
  fs::create_symlink(VELMORA_PELLUCOR1, drive.root() / "work" / "pellucor1.dll");
  drive.Write("work/mpc.mpc", "");
  drive.Write("obs/m1.ast", "measures\n");
  drive.Write("astro/Blank.txt", KeyboardAnswerBytes());

  struct Run {
    const char* gridfix;
    char note;
  };
  int status[2];
  std::string log;
  for (int i : {0, 1}) {
    const Run run =
        i == 0 ? Run{"C:\\astro\\Gridfix2.exe", '-'} : Run{"C:\\astro\\Gridfix3.exe", 'K'};
    ChainBatchInput input;
    input.driveText = "C:";
    input.imageFolder = "C:\\obs\\";
    input.name = "m1";
    input.gridfixPath = run.gridfix;
    input.startFolder = "C:\\work\\";
    input.extractorArguments = ExtractorArgumentText("m1", "C:\\work\\mpc.mpc",
                                                     {"A12", run.note, true, false, "GAIA-DR3"});
    ASSERT_TRUE(
        velmora::platform::WriteFileAtomic("C:\\astro\\astromt1.bat", AstrometryBatch(input)));
    velmora::platform::ProcessRequest request;
    request.program = VELMORA_BATCHRUN;
    request.arguments = {"--wait", "C:\\astro\\astromt1.bat",
                         BatchParameters(false, "C:\\astro\\")};
    request.workingFolder = "C:\\obs\\";
    request.standardOutput = "C:\\run.log";
    request.errorToOutput = true;
    status[i] = velmora::platform::RunProcess(request).exitCode;
    log = drive.Read("run.log");
  }
  EXPECT_EQ(status[0], 0);
  EXPECT_EQ(status[1], 1) << log;
  // The report holds the first run's line as it wrote it: no 'K' note from
  // the second.
  std::string reported = record.substr(0, 80);
  reported.replace(77, 3, "A12");
  EXPECT_EQ(drive.Read("work/mpc.mpc"), reported + "\r\n");
  EXPECT_EQ(drive.Read("obs/mpc_local.mpc"), reported + "\r\n");
  // The batch file ends at the failed reduction: the extractor never sees
  // the earlier run's observation file.
  EXPECT_NE(log.find("The batch file ends here: a program of it failed."), std::string::npos)
      << log;
  EXPECT_EQ(log.find("EXTRACT BEST MISURE"), std::string::npos) << log;
  EXPECT_NE(log.find("batchrun: line 16 (exit status 1): C:\\astro\\Gridfix3.exe m1.ast"),
            std::string::npos)
      << log;
}

// A run of a night's image with a turn: its extractor starts only once a
// byte comes on the turn's descriptor, and when the other end closes
// without one (its starter gone) the run stops as a hangup stops it, with
// the reports untouched. Spotwell is told where to write its seeing test
// file.
TEST(ChainBatch, TheExtractorWaitsForItsTurnAndStopsWhenTheStarterIsGone) {
  TempDrive drive;
  const std::string record =
      "     VLM0001  C2023 05 12.88094312 30 00.123-05 20 30.45         17.5 R      568"
      " 0.300 0.400 Ast: 0.100 0.100 Obj: 0.200 0.200 SNR: 0.050 B: 0.020";
  StandIn(
      drive, "astro/Spotwell.exe",
      "echo seeing > \"$VELMORA_SEEING_TEST_FILE\"\n"
      "case \"$1\" in *.shf) cp \"$1\" \"${1%.shf}.cnt\";; *.cnt) cp \"$1\" \"${1%.cnt}.ast\";; "
      "esac\n");
  StandIn(drive, "work/pellucor2.dll", "echo filtered >> \"$1\"\n");
  StandIn(drive, "astro/Gridfix2.exe",
          "printf '%s\\r\\n' '" + record + "' > \"${1%.ast}.mpc\"\necho > \"${1}1\"\n");
  fs::create_symlink(VELMORA_PELLUCOR1, drive.root() / "work" / "pellucor1.dll");
  drive.Write("astro/Blank.txt", KeyboardAnswerBytes());
  const ChainBatchInput input = ImageInput("C:\\obs\\", "m1", '-');
  ASSERT_TRUE(velmora::platform::WriteFileAtomic("C:\\astro\\m1.bat", ImageBatch(input)));

  for (const bool given : {true, false}) {
    SCOPED_TRACE(given ? "turn given" : "starter gone");
    drive.Write("obs/m1.shf", "star lines\n");
    fs::remove(drive.root() / "obs" / "m1_old.ast");
    fs::remove(drive.root() / "work" / "mpc.mpc");
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    velmora::platform::ProcessRequest request;
    request.program = VELMORA_BATCHRUN;
    request.arguments = {"--wait",
                         "--image",
                         "C:\\obs\\m1",
                         "--status",
                         "C:\\astro\\m1.status",
                         "--turn",
                         std::to_string(ends[1]),
                         "--seeing-test",
                         (drive.root() / "astro" / "m1.seeing").string(),
                         "C:\\astro\\m1.bat",
                         BatchParameters(false, "C:\\astro\\")};
    request.workingFolder = "C:\\obs\\";
    request.standardOutput = "C:\\run.log";
    request.errorToOutput = true;
    request.inheritedDescriptors = {ends[1]};
    auto run = std::async(std::launch::async,
                          [&request] { return velmora::platform::RunProcess(request); });
    // The line before the extractor's is done: the run waits for its turn.
    for (int i = 0; i < 2000 && !fs::exists(drive.root() / "obs" / "m1_old.ast"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(drive.root() / "work" / "mpc.mpc"));
    if (given) {
      const char turn = 't';
      EXPECT_EQ(::send(ends[0], &turn, 1, MSG_NOSIGNAL), 1);
    }
    ::close(ends[0]);
    const velmora::platform::ProcessResult result = run.get();
    ::close(ends[1]);
    const std::string log = drive.Read("run.log");
    EXPECT_EQ(drive.Read("astro/m1.seeing"), "seeing\n");
    EXPECT_FALSE(fs::exists(drive.root() / "obs" / "seeing.test"));
    if (given) {
      EXPECT_TRUE(result.ok()) << log;
      EXPECT_NE(drive.Read("work/mpc.mpc").find("VLM0001"), std::string::npos) << log;
    } else {
      EXPECT_EQ(result.exitCode, 128 + SIGHUP) << log;
      EXPECT_FALSE(fs::exists(drive.root() / "work" / "mpc.mpc"));
      EXPECT_NE(drive.Read("astro/m1.status").find("stopped by signal 1"), std::string::npos)
          << drive.Read("astro/m1.status");
    }
  }
}
#endif

}  // namespace
