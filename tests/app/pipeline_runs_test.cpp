// The window-free steps of the pipeline commands: the order of their checks
// and messages, the files they leave in the centroid program folder and how
// they start the batch runner. A stand-in runner in C:\CODE records each
// start (its arguments and working folder) instead of running anything.
#include "app/core/pipeline_runs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "pipeline/batch_files.h"
#include "pipeline/batch_run_folder.h"
#include "platform/scripted_message_service.h"
#include "run_folders.h"
#include "temp_drive.h"

using namespace velmora::app;
using velmora::platform::ScopedScriptedMessages;
using velmora::testing::TempDrive;
namespace fs = std::filesystem;

namespace {

class PipelineRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultSettings(settings, "C:\\astro");
    settings.stepByStep = 0;
    // The runner records one line per argument, then its working folder.
    const fs::path runner = drive.Write(
        "CODE/batchrun", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> \"" +
                             (drive.root() / "started.txt").string() + "\"\npwd >> \"" +
                             (drive.root() / "started.txt").string() + "\"\n");
    fs::permissions(runner, fs::perms::owner_all);
    drive.Write("astro/Spotwell.exe", "");
    drive.Write("obs/m1.shf", "star match\n");
    image.directory = "C:\\obs\\";
    image.baseName = "m1";
    image.markerX = 10;
    image.markerY = 20;
  }

  std::string Started() const { return drive.Read("started.txt"); }
  // One start as the runner recorded it: the lock of the image whose work
  // files the batch file writes (none for some), the batch file, its
  // parameters and the working folder.
  std::string StartOf(const std::string& batch, const std::string& parameters,
                      const std::string& folder, const std::string& lockImage = "") const {
    const std::string lock = lockImage.empty() ? "" : "[--lock]\n[" + lockImage + "]\n";
    return lock + "[" + batch + "]\n[" + parameters + "]\n" + (drive.root() / folder).string() +
           "\n";
  }

  // The run folders below the centroid program folder, C:\astro, and
  // below the root.
  using RunFolder = velmora::testing::RunFolders::Folder;
  RunFolder NextRunFolder() { return runs.Next(); }
  bool NoRunFolder() const { return runs.None(); }

  TempDrive drive;
  ScopedScriptedMessages messages;
  SettingsRecord settings;
  velmora::image::FitsImage image;
  velmora::testing::RunFolders runs{drive, "astro"};
};

TEST_F(PipelineRuns, CentroidChecksStopAtTheFirstMissingFile) {
  settings.centroidToolPath.Set("C:\\astro\\Missing.exe");
  EXPECT_FALSE(CheckCentroidStep(image, settings));
  settings.centroidToolPath.Set("C:\\astro\\Spotwell.exe");
  fs::remove(drive.root() / "obs" / "m1.shf");
  drive.Write("obs/m1.cnt", "step 1 result");  // not what is checked
  EXPECT_FALSE(CheckCentroidStep(image, settings));
  EXPECT_EQ(messages->texts(), (std::vector<std::string>{"C:\\astro\\Missing.exe    not found ! ",
                                                         "C:\\obs\\m1.shf    not found ! "}));
}

TEST_F(PipelineRuns, MissingMarkedObjectOnlyWarnsAndOnlyAtExactlyZero) {
  struct Case {
    double x, y;
    bool warned;
  };
  for (const Case& c : {Case{0, 0, true}, Case{0, 5, false}, Case{5, 0, false}}) {
    messages->Clear();
    image.markerX = c.x;
    image.markerY = c.y;
    EXPECT_TRUE(CheckCentroidStep(image, settings));
    EXPECT_EQ(messages->texts().size(), c.warned ? 1u : 0u) << c.x << "," << c.y;
    if (c.warned) {
      EXPECT_EQ(messages->texts()[0], "No Object Selected  in to  m1");
    }
  }
}

TEST_F(PipelineRuns, CentroidStepsWriteTheirFilesAndStartInTheImageFolder) {
  // An earlier version's answer file in the program folder is not used.
  drive.Write("astro/Blank.txt", std::string(500, 'x'));
  ASSERT_TRUE(WriteAndStartCentroidStep(1, image, settings));
  const RunFolder first = NextRunFolder();
  EXPECT_EQ(drive.Read(first.relative + "Blank.txt"), std::string(100, '\r'));
  EXPECT_EQ(drive.Read(first.relative + "centroid1.bat"),
            velmora::pipeline::CentroidStep1Batch("C:\\obs\\", "m1", "C:\\astro\\Spotwell.exe"));
  const StartedRuns second = WriteAndStartCentroidStep(2, image, settings);
  ASSERT_TRUE(second);
  const RunFolder run2 = NextRunFolder();
  EXPECT_EQ(drive.Read(run2.relative + "centroid2.bat"),
            velmora::pipeline::CentroidStep2Batch("m1", "C:\\astro\\Spotwell.exe"));
  // Each run holds the image's work-file lock and answers from its own
  // keyboard answer file.
  EXPECT_EQ(Started(), StartOf(first.windows + "centroid1.bat", " < " + first.windows + "Blank.txt",
                               "obs", "C:\\obs\\m1") +
                           StartOf(run2.windows + "centroid2.bat",
                                   " < " + run2.windows + "Blank.txt", "obs", "C:\\obs\\m1"));
  ASSERT_EQ(second.batches.size(), 1u);
  EXPECT_EQ(second.batches[0].batchPath, run2.windows + "centroid2.bat");
  EXPECT_EQ(second.batches[0].doneText, "Recentroid (step 2) of m1: done, m1.ast written");
  EXPECT_TRUE(messages->texts().empty());
}

TEST_F(PipelineRuns, StepByStepStartsWithASingleBlankAndARootProgramUsesTheRoot) {
  settings.stepByStep = 1;
  settings.centroidToolPath.Set("C:\\Spotwell.exe");
  ASSERT_TRUE(WriteAndStartCentroidStep(1, image, settings));
  const RunFolder run = velmora::testing::RunFolders(drive, "").Next();
  EXPECT_EQ(drive.Read(run.relative + "Blank.txt").size(), 100u);
  EXPECT_FALSE(drive.Read(run.relative + "centroid1.bat").empty());
  EXPECT_EQ(Started(), StartOf(run.windows + "centroid1.bat", " ", "obs", "C:\\obs\\m1"));
}

// Step by step, the keys are pressed in the run's terminal window: without a
// terminal program the user is told that the run goes on without one.
TEST_F(PipelineRuns, StepByStepWithoutATerminalProgramSaysSo) {
  settings.stepByStep = 1;
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  fs::create_directories(drive.root() / "bin");
  setenv("PATH", (drive.root() / "bin").c_str(), 1);
  const bool startedAlone = WriteAndStartCentroidStep(1, image, settings).ok;
  fs::permissions(drive.Write("bin/x-terminal-emulator", "#!/bin/sh\n"), fs::perms::all);
  const bool startedWithTerminal = WriteAndStartCentroidStep(1, image, settings).ok;
  setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(startedAlone);
  EXPECT_TRUE(startedWithTerminal);
  EXPECT_EQ(messages->texts(), std::vector<std::string>{kNoTerminalForStepsText});
}

TEST_F(PipelineRuns, UnwritableFolderOrUnsafeNameWritesNothingAndStartsNothing) {
  settings.centroidToolPath.Set("C:\\nowhere\\Spotwell.exe");
  EXPECT_FALSE(WriteAndStartCentroidStep(2, image, settings));
  EXPECT_FALSE(fs::exists(drive.root() / "nowhere"));
  settings.centroidToolPath.Set("C:\\astro\\Spotwell.exe");
  image.baseName = "m1&del";
  EXPECT_FALSE(WriteAndStartCentroidStep(1, image, settings));
  ASSERT_EQ(messages->texts().size(), 2u);
  EXPECT_EQ(messages->texts()[0], "error create Blank.txt ! ");
  EXPECT_NE(messages->texts()[1].find("'&'"), std::string::npos);
  EXPECT_TRUE(NoRunFolder());
  EXPECT_TRUE(Started().empty());
}

TEST_F(PipelineRuns, MissingRunnerIsReportedNotIgnored) {
  fs::remove(drive.root() / "CODE" / "batchrun");
  EXPECT_FALSE(WriteAndStartCentroidStep(1, image, settings));
  ASSERT_EQ(messages->texts().size(), 1u);
  EXPECT_EQ(messages->texts()[0].rfind("C:\\astro\\runs\\", 0), 0u) << messages->texts()[0];
  EXPECT_NE(messages->texts()[0].find("\\centroid1.bat could not be started"), std::string::npos)
      << messages->texts()[0];
  // The run that never started leaves no folder behind.
  EXPECT_TRUE(NoRunFolder());
}

class AstrometryRuns : public PipelineRuns {
 protected:
  void SetUp() override {
    PipelineRuns::SetUp();
    for (const char* program : {"astro/Gridfix1.exe", "astro/Gridfix2.exe", "astro/Gridfix3.exe",
                                "work/pellucor1.dll", "work/pellucor2.dll"}) {
      drive.Write(program, "");
    }
    drive.Write("obs2/m2.shf", "");
    options.plateOrder = 2;
    options.scope = 1;
    options.observatoryCode = "A12";
    options.highPrecision = 1;
    options.noteChar = 'K';
  }
  RunOptions options;
  const std::string report = "C:\\work\\mpc.mpc";
};

TEST_F(AstrometryRuns, StackedImageIsRefusedBeforeAnyCheck) {
  image.baseName = "stack";
  settings.centroidToolPath.Set("C:\\astro\\Missing.exe");
  EXPECT_FALSE(CheckCentroidAndAstrometry(image, settings));
  EXPECT_EQ(
      messages->texts(),
      (std::vector<std::string>{
          "function not enabled for stack image\n use Centroid - Ricentroid and Astrometry"}));
}

TEST_F(AstrometryRuns, MissingProgramsStopInOrderAfterStoringThePrecision) {
  const RunImage active{"C:\\obs\\", "m1"};
  struct Case {
    std::string missing, message;
  };
  for (const Case& c : {Case{"astro/Gridfix2.exe", "C:\\astro\\Gridfix2.exe    not found ! "},
                        Case{"work/pellucor1.dll", "C:\\work\\pellucor1.dll     not found ! "},
                        Case{"work/pellucor2.dll", "C:\\work\\pellucor2.dll     not found ! "}}) {
    messages->Clear();
    settings.highPrecision = 0;
    const std::string kept = drive.Read(c.missing);
    fs::remove(drive.root() / c.missing);
    EXPECT_FALSE(RunCentroidAndAstrometry({active}, active, options, settings, report));
    EXPECT_EQ(messages->texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(settings.highPrecision, 1);
    drive.Write(c.missing, kept);
  }
  EXPECT_TRUE(NoRunFolder());
  EXPECT_TRUE(Started().empty());
}

// A code the extractor could not put in the reports ("13" once became the
// reduction's placeholder 568 there) is refused before anything is written.
TEST_F(AstrometryRuns, AnObservatoryCodeThatIsNotOneIsRefusedBeforeTheRun) {
  const RunImage active{"C:\\obs\\", "m1"};
  for (const char* code : {"13", "", "0130", "xxx", "c51", "1 3"}) {
    SCOPED_TRACE(code);
    messages->Clear();
    options.observatoryCode = code;
    EXPECT_FALSE(RunCentroidAndAstrometry({active}, active, options, settings, report));
    ASSERT_EQ(messages->texts().size(), 1u);
    EXPECT_EQ(messages->texts()[0].rfind(
                  std::string("The observatory code \"") + code + "\" is not an MPC code", 0),
              0u)
        << messages->texts()[0];
    // The solution takes the settings' code (its field holds three
    // characters at most).
    if (std::string(code).size() > 3) continue;
    messages->Clear();
    options.observatoryCode = "C51";
    settings.observatoryCode.Set(code);
    EXPECT_FALSE(RunAstrometricSolution(image, options, settings, report));
    ASSERT_EQ(messages->texts().size(), 1u);
    EXPECT_NE(messages->texts()[0].find("is not an MPC code"), std::string::npos);
  }
  EXPECT_TRUE(NoRunFolder());
  EXPECT_TRUE(Started().empty());
}

TEST_F(AstrometryRuns, EveryImageGetsItsBatchFileStartedInTheActiveFolder) {
  // Batch files an earlier version left in the program folder go; the
  // user's own stay.
  drive.Write("astro/astromt1.bat", "old");
  drive.Write("astro/tools.bat", "echo the user's own\r\n");
  const RunImage active{"C:\\obs\\", "m1"};
  const std::vector<RunImage> run = {active, {"D:\\obs2\\", "m2"}};
  const StartedRuns started = RunCentroidAndAstrometry(run, active, options, settings, report);
  ASSERT_TRUE(started);
  EXPECT_TRUE(messages->texts().empty());
  EXPECT_FALSE(fs::exists(drive.root() / "astro" / "astromt1.bat"));
  EXPECT_TRUE(fs::exists(drive.root() / "astro" / "tools.bat"));
  const RunFolder folder = NextRunFolder();
  const std::string m2 = drive.Read(folder.relative + "m2.bat");
  // Line 3 is the active image's drive; line 4 the image's own folder.
  EXPECT_NE(m2.find("\r\nC:\r\ncd D:\\obs2\\      \r\n"), std::string::npos);
  EXPECT_NE(m2.find("C:\\work\\pellucor1.dll m2.mpc C:\\work\\mpc.mpc mpc_local.mpc A12 "
                    "mpc_localx.mpc K H 1\r\n"),
            std::string::npos);
  EXPECT_NE(m2.find("C:\\astro\\Gridfix2.exe m2.ast \r\n"), std::string::npos);
  const std::string answers = " < " + folder.windows + "Blank.txt";
  EXPECT_EQ(Started(), StartOf(folder.windows + "m1.bat", answers, "obs", "C:\\obs\\m1") +
                           StartOf(folder.windows + "m2.bat", answers, "obs", "D:\\obs2\\m2"));
  ASSERT_EQ(started.batches.size(), 2u);
  EXPECT_TRUE(started.batches[1].chain);
  EXPECT_EQ(started.batches[1].title, "m2");
  EXPECT_EQ(started.batches[1].input.imageFolder, "D:\\obs2\\");
}

// Two runs at once (two commands, or two programs) never share a batch or
// answer file: the second writes nothing over the first's.
TEST_F(AstrometryRuns, RunsAtOnceEachWriteAFolderOfTheirOwn) {
  const RunImage active{"C:\\obs\\", "m1"};
  ASSERT_TRUE(RunCentroidAndAstrometry({active}, active, options, settings, report));
  const RunFolder first = NextRunFolder();
  const std::string firstBatch = drive.Read(first.relative + "m1.bat");
  // Its runner holds it while it runs (the stand-in here runs nothing).
  const int runner = velmora::pipeline::HoldBatchFile(first.windows + "m1.bat");
  ASSERT_GE(runner, 0);
  options.plateOrder = 3;
  ASSERT_TRUE(RunCentroidAndAstrometry({{"C:\\obs3\\", "m1"}}, active, options, settings, report));
  const RunFolder second = NextRunFolder();
  EXPECT_NE(first.windows, second.windows);
  EXPECT_EQ(drive.Read(first.relative + "m1.bat"), firstBatch);
  EXPECT_NE(drive.Read(second.relative + "m1.bat").find("Gridfix3.exe m1.ast"), std::string::npos);
  EXPECT_EQ(drive.Read(first.relative + "Blank.txt"), std::string(100, '\r'));
  EXPECT_EQ(drive.Read(second.relative + "Blank.txt"), std::string(100, '\r'));
  ::close(runner);
}

// Images of one name in other folders: each gets a batch file of its own,
// none is written over another's before it runs.
TEST_F(AstrometryRuns, ImagesOfOneNameInOtherFoldersAreEachMeasured) {
  drive.Write("obs3/M1.shf", "");
  const RunImage active{"C:\\obs\\", "m1"};
  const std::vector<RunImage> run = {active, {"D:\\obs2\\", "m1"}, {"C:\\obs3\\", "M1"}};
  ASSERT_TRUE(RunCentroidAndAstrometry(run, active, options, settings, report));
  EXPECT_TRUE(messages->texts().empty());
  const RunFolder folder = NextRunFolder();
  const std::string answers = " < " + folder.windows + "Blank.txt";
  EXPECT_EQ(Started(), StartOf(folder.windows + "m1.bat", answers, "obs", "C:\\obs\\m1") +
                           StartOf(folder.windows + "m1_2.bat", answers, "obs", "D:\\obs2\\m1") +
                           StartOf(folder.windows + "M1_3.bat", answers, "obs", "C:\\obs3\\M1"));
  EXPECT_NE(drive.Read(folder.relative + "m1.bat").find("\r\ncd C:\\obs\\      \r\n"),
            std::string::npos);
  EXPECT_NE(drive.Read(folder.relative + "m1_2.bat").find("\r\ncd D:\\obs2\\      \r\n"),
            std::string::npos);
  EXPECT_NE(drive.Read(folder.relative + "M1_3.bat").find("\r\ncd C:\\obs3\\      \r\n"),
            std::string::npos);
}

// Two images of one name in one folder would write over each other's work
// files: nothing is started.
TEST_F(AstrometryRuns, ImagesSharingTheirWorkFilesAreRefusedBeforeAnyStart) {
  const RunImage active{"C:\\obs\\", "m1"};
  EXPECT_FALSE(RunCentroidAndAstrometry({active, {"D:\\obs2\\", "m2"}, {"c:\\OBS\\", "M1"}}, active,
                                        options, settings, report));
  EXPECT_EQ(messages->texts(),
            std::vector<std::string>{"Two open images share the work files of C:\\obs\\m1 (.shf, "
                                     ".cnt, .ast, .mpc): close one of them and start again. "
                                     "Nothing was started."});
  EXPECT_TRUE(NoRunFolder());
  EXPECT_TRUE(Started().empty());
}

// A name the command interpreter reads as syntax, a wildcard among them
// (its batch file's "del *.mpc" would remove every image's results), stops
// the run before any batch file is written or started: nothing is deleted.
TEST_F(AstrometryRuns, AnUnsafeNameAnywhereInTheRunStopsItBeforeAnyStart) {
  const RunImage active{"C:\\obs\\", "m1"};
  drive.Write("obs/m1.mpc", "results");
  drive.Write("obs/m1.cnt", "measures");
  for (const char* bad : {"m%2", "*", "m?", "*.fit"}) {
    SCOPED_TRACE(bad);
    messages->Clear();
    EXPECT_FALSE(
        RunCentroidAndAstrometry({active, {"C:\\obs\\", bad}}, active, options, settings, report));
    ASSERT_EQ(messages->texts().size(), 1u);
    EXPECT_EQ(messages->texts()[0].rfind(std::string("The image name \"") + bad + "\" holds", 0),
              0u)
        << messages->texts()[0];
    EXPECT_TRUE(NoRunFolder());
    EXPECT_TRUE(Started().empty());
    EXPECT_EQ(drive.Read("obs/m1.mpc"), "results");
    EXPECT_EQ(drive.Read("obs/m1.cnt"), "measures");
  }
}

TEST_F(AstrometryRuns, ObservatoryFieldOfTheSolutionComesFromTheSettings) {
  settings.observatoryCode.Set("568");
  options.observatoryCode = "A1";
  image.markerX = image.markerY = 0;
  ASSERT_TRUE(RunAstrometricSolution(image, options, settings, report));
  EXPECT_EQ(messages->texts(), std::vector<std::string>{"No Object Selected  in to  m1"});
  const RunFolder run = NextRunFolder();
  const std::string batch = drive.Read(run.relative + "astromt1.bat");
  EXPECT_NE(batch.find("m1.mpc C:\\work\\mpc.mpc mpc_local.mpc 568 mpc_localx.mpc K H 1\r\n"),
            std::string::npos);
  EXPECT_NE(batch.find("C:\\astro\\Gridfix2.exe m1.ast \r\n"), std::string::npos);
  EXPECT_EQ(Started(), StartOf(run.windows + "astromt1.bat", " < " + run.windows + "Blank.txt",
                               "obs", "C:\\obs\\m1"));
}

TEST_F(AstrometryRuns, StackedImageIsRebuiltFromTheReferenceOrStopsWithoutStackRef) {
  image.directory = "C:\\stk\\";
  image.baseName = "stack";
  image.markerX = image.markerY = 0;
  drive.Write("stk/stack.cnt", "1\n2\n3\n4\n5\n6\n7\n8\nstacked line\n");
  EXPECT_FALSE(RunAstrometricSolution(image, options, settings, report));
  EXPECT_EQ(messages->texts(), std::vector<std::string>{"C:\\stk\\stack.ref not found"});
  EXPECT_TRUE(NoRunFolder());

  messages->Clear();
  drive.Write("stk/stack.ref", "C:\\obs\\m1\n");
  drive.Write("obs/m1.ast", "ref ast\n");
  drive.Write("obs/m1.cnt", "ref cnt\n");
  ASSERT_TRUE(RunAstrometricSolution(image, options, settings, report));
  EXPECT_TRUE(messages->texts().empty());  // no marker test for the stacked image
  EXPECT_EQ(drive.Read("stk/stack.ast"), "ref ast\nstacked line\n");
  EXPECT_EQ(drive.Read("stk/stack.cnt"), "ref cnt\nstacked line\n");
  const RunFolder run = NextRunFolder();
  EXPECT_EQ(Started(), StartOf(run.windows + "astromt1.bat", " < " + run.windows + "Blank.txt",
                               "stk", "C:\\stk\\stack"));
}

TEST_F(PipelineRuns, DeleteFilesStartsOnlyWithAGroupTicked) {
  drive.Write("obs/m1.cnt", "");
  // Nothing ticked: nothing to run, nothing written.
  EXPECT_TRUE(WriteAndStartDeleteFiles("C:\\obs\\", {}, "C:\\mpc.mpc", "C:\\header.mpc", settings));
  EXPECT_TRUE(NoRunFolder());
  velmora::pipeline::DeleteGroups groups;
  groups.astrometric = true;
  const StartedRuns started =
      WriteAndStartDeleteFiles("C:\\obs\\", groups, "C:\\mpc.mpc", "C:\\header.mpc", settings);
  ASSERT_TRUE(started);
  const RunFolder run = NextRunFolder();
  EXPECT_EQ(drive.Read(run.relative + "delfiles.bat"),
            velmora::pipeline::DeleteFilesBatch("C:\\obs\\", groups, "", ""));
  // "Delete Select File Ok " is told once the deletions are done.
  EXPECT_EQ(messages->texts(), (std::vector<std::string>{"No Files Selected"}));
  ASSERT_EQ(started.batches.size(), 1u);
  EXPECT_EQ(started.batches[0].doneText, "Delete Select File Ok ");
  // It deletes once no run of an image of the folder goes on.
  EXPECT_EQ(Started(),
            "[--lock-folder]\n[C:\\obs\\]\n" + StartOf(run.windows + "delfiles.bat", " ", "obs"));
  settings.centroidToolPath.Set("C:\\nowhere\\Spotwell.exe");
  messages->Clear();
  EXPECT_FALSE(
      WriteAndStartDeleteFiles("C:\\obs\\", groups, "C:\\mpc.mpc", "C:\\header.mpc", settings));
  EXPECT_EQ(messages->texts(), std::vector<std::string>{"error create delfiles.bat ! "});
}

TEST(MpcFiles, StartFolderFilesStayWhateverImageIsActive) {
  velmora::image::FitsImage image;
  image.directory = "D:\\obs\\";
  image.baseName = "m1";
  const MpcFiles files = MpcFilesFor("C:\\work", image);
  EXPECT_EQ(files.historyFile, "C:\\work\\mpc.mpc");
  EXPECT_EQ(files.otherHistoryFile, "C:\\work\\mpcfield.mpc");
  EXPECT_EQ(files.localFile, "D:\\obs\\mpc_local.mpc");
  EXPECT_EQ(files.localErrorFile, "D:\\obs\\mpc_localx.mpc");
  EXPECT_EQ(files.imageFile, "D:\\obs\\m1.mpc");
  // At a drive root the start folder keeps its one backslash.
  EXPECT_EQ(MpcFilesFor("C:\\", image).historyFile, "C:\\mpc.mpc");
}

}  // namespace
