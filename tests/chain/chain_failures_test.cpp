// The headless chain when nobody is at the keys and when a step fails: it
// never waits for a key, never hands on an earlier run's result as this
// run's, says which step failed and exits with a failing status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/core/settings_file.h"
#include "app/core/settings_record.h"
#include "common/printable_text.h"
#include "pseudo_terminal.h"
#include "read_only_folder.h"
#include "tests/chain/chain_drive.h"

namespace fs = std::filesystem;
using velmora::testing::ChainDrive;

namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The README's main job without a display, from a terminal (a remote login)
// where nobody presses a key: the default settings have "Astrometry Step by
// Step" on, and still nothing waits.
TEST(ChainWithoutKeys, TheMainJobFinishesOnATerminalWithNobodyAtTheKeys) {
  velmora::testing::TempDrive drive;
  velmora::testing::PseudoTerminal terminal(VELMORA_SOURCE_DIR "/scripts/run-chain.sh",
                                            {VELMORA_BUILD_DIR}, VELMORA_SOURCE_DIR);
  ASSERT_TRUE(terminal.Wait(std::chrono::minutes(10))) << terminal.output();
  const std::string& output = terminal.output();
  EXPECT_EQ(terminal.exitCode(), 0) << output;
  EXPECT_TRUE(Has(output, "4 of 4 images measured")) << output;
  EXPECT_FALSE(Has(output, "Press any key")) << output;
  // The batch files' pauses were answered, not waited for.
  const std::string log = drive.Read("night1/night1_01.chain.log");
  EXPECT_TRUE(Has(log, "Press any key to continue")) << log;
  EXPECT_FALSE(Has(log, "batchrun: ")) << log;
}

class ChainFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = chain_.CopyNight(VELMORA_SAMPLE_NIGHT, "night1", {"night1_01"}).at(0);
    const auto good = chain_.RunChain({"--plate-order", "2", frame_});
    ASSERT_EQ(good.status, 0) << good.output;
    report_ = Read("night1/mpc_local.mpc");
    collected_ = Read("CODE/mpc.mpc");
    ASSERT_FALSE(report_.empty());
    ASSERT_FALSE(collected_.empty());
  }
  std::string Read(const std::string& relative) const { return chain_.drive().Read(relative); }
  // Nothing of the failed run reached a report.
  void ExpectReportsUnchanged() const {
    EXPECT_EQ(Read("night1/mpc_local.mpc"), report_);
    EXPECT_EQ(Read("CODE/mpc.mpc"), collected_);
  }
  // A stand-in Spotwell: the real one, except that it fails on the input
  // named by the pattern ("*.shf": step 1, "*.cnt": step 2).
  void SpotwellFailingOn(const std::string& pattern) const {
    fs::remove(chain_.code() / "Spotwell.exe");
    fs::permissions(chain_.drive().Write("CODE/Spotwell.exe",
                                         "#!/bin/sh\ncase \"$1\" in " + pattern +
                                             ") echo \"cannot measure $1\"; exit 1;; esac\n"
                                             "exec \"" VELMORA_SPOTWELL "\" \"$@\"\n"),
                    fs::perms::owner_all);
  }

  ChainDrive chain_;
  std::string frame_, report_, collected_;
};

TEST_F(ChainFailures, AFailedReductionAfterAGoodOneLeavesNothingForTheExtractor) {
  fs::remove(chain_.code() / "Gridfix3.exe");
  fs::permissions(chain_.drive().Write("CODE/Gridfix3.exe",
                                       "#!/bin/sh\necho 'No valid plate solution!'\nexit 1\n"),
                  fs::perms::owner_all);
  const auto run = chain_.RunChain({"--plate-order", "3", frame_});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Has(run.output, "  FAILED: plate reduction failed (exit status 1)\n")) << run.output;
  // The batch file ends at the failed reduction: the extractor never runs.
  EXPECT_FALSE(Has(run.output, "extractor")) << run.output;
  EXPECT_TRUE(Has(run.output, "0 of 1 images measured; failed:\n")) << run.output;
  EXPECT_FALSE(Has(run.output, "measured: ")) << run.output;
  EXPECT_FALSE(Has(run.output, "MPC lines of this run")) << run.output;
  EXPECT_FALSE(fs::exists(chain_.drive().root() / "night1" / "night1_01.mpc"));
  ExpectReportsUnchanged();
}

// A centroid step that fails after a good run: the batch file ends there, so
// the earlier run's results are neither filtered, reduced nor reported
// again, and every report stays as it was.
TEST_F(ChainFailures, ASpotwellFailureAfterAGoodRunLeavesEveryReportAsItWas) {
  const std::string localX = Read("night1/mpc_localx.mpc");
  const std::string ast = Read("night1/night1_01.ast");
  const std::string ast1 = Read("night1/night1_01.ast1");
  ASSERT_FALSE(ast1.empty());
  struct Case {
    const char* pattern;
    const char* failure;
  };
  for (const Case& c : {Case{"*.cnt", "  FAILED: centroid step 2 failed (exit status 1)\n"},
                        Case{"*.shf", "  FAILED: centroid step 1 failed (exit status 1)\n"}}) {
    SCOPED_TRACE(c.pattern);
    SpotwellFailingOn(c.pattern);
    // Another plate order: a reduction of the earlier run's files would
    // change the reports.
    const auto run = chain_.RunChain({"--plate-order", "1", frame_});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run.output, c.failure)) << run.output;
    EXPECT_TRUE(Has(run.output, "0 of 1 images measured; failed:\n")) << run.output;
    EXPECT_FALSE(Has(run.output, "measured: ")) << run.output;
    EXPECT_FALSE(Has(run.output, "MPC lines of this run")) << run.output;
    const std::string log = Read("night1/night1_01.chain.log");
    EXPECT_TRUE(Has(log, "cannot measure night1_01.")) << log;
    EXPECT_TRUE(Has(log, "The batch file ends here")) << log;
    ExpectReportsUnchanged();
    EXPECT_EQ(Read("night1/mpc_localx.mpc"), localX);
    if (c.pattern[2] == 'c') {
      // Step 2 failed: the earlier .ast is the only one there, untouched.
      EXPECT_EQ(Read("night1/night1_01.ast"), ast);
    }
    EXPECT_EQ(Read("night1/night1_01.ast1"), ast1);
    EXPECT_FALSE(fs::exists(chain_.drive().root() / "night1" / "night1_01.mpc"));
  }
}

TEST_F(ChainFailures, AReadOnlyImageFolderIsAFailureNotAResult) {
  ChainDrive::Run run;
  {
    velmora::testing::ReadOnlyFolder readOnly(chain_.drive().root() / "night1");
    if (!readOnly.holds()) GTEST_SKIP() << "no way to make a folder read-only here";
    run = chain_.RunChain({"--plate-order", "2", frame_});
  }
  EXPECT_EQ(run.status, 1) << run.output;
  // The star match file of this match could not be written: the earlier
  // one is not measured in its place.
  EXPECT_TRUE(Has(run.output, "  FAILED: star match file: not written\n")) << run.output;
  EXPECT_FALSE(Has(run.output, "measured: ")) << run.output;
  EXPECT_TRUE(Has(run.output, "0 of 1 images measured; failed:\n")) << run.output;
  ExpectReportsUnchanged();
}

// Two frames of one name in two folders: each is measured, in its folder.
TEST_F(ChainFailures, TwoImagesOfOneNameInTwoFoldersAreBothMeasured) {
  const std::string other = chain_.CopyNight(VELMORA_SAMPLE_NIGHT, "other", {"night1_01"}).at(0);
  const auto run = chain_.RunChain({"--plate-order", "2", frame_, other});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Has(run.output, "2 of 2 images measured\n")) << run.output;
  EXPECT_EQ(Read("other/mpc_local.mpc"), report_);
  EXPECT_EQ(Read("night1/mpc_local.mpc"), report_);
}

// A drive path written with forward slashes names the same frame, and its
// work files are made beside it as for backslashes.
TEST_F(ChainFailures, ADrivePathWithForwardSlashesIsMeasuredInItsFolder) {
  std::string slashed = frame_;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  fs::remove(chain_.drive().root() / "night1" / "night1_01.cnt");
  const auto run = chain_.RunChain({"--plate-order", "2", slashed});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Has(run.output, "1 of 1 images measured\n")) << run.output;
  EXPECT_TRUE(fs::exists(chain_.drive().root() / "night1" / "night1_01.cnt"));
  EXPECT_EQ(Read("night1/mpc_local.mpc"), report_);
}

// Frames whose names a batch file cannot carry (command syntax, wildcards
// that would turn its "del" lines onto other files, a line end): each is
// reported and written nothing for, the run goes on with the others, and no
// file of the folder is deleted.
TEST(ChainNames, ANameABatchFileCannotCarryFailsOnlyItsImage) {
  ChainDrive chain;
  const std::string good = chain.CopyNight(VELMORA_SAMPLE_NIGHT, "night1", {"night1_01"}).at(0);
  const fs::path night = chain.drive().root() / "night1";
  const std::vector<std::string> bad = {"a&b",       "*",      "m?",       "50%",
                                        "say\"so\"", "pipe|d", "line\nend"};
  std::vector<std::string> arguments = {"--plate-order", "2"};
  for (const std::string& name : bad) {
    fs::copy_file(night / "night1_01.fit", night / (name + ".fit"));
    arguments.push_back("C:\\night1\\" + name + ".fit");
  }
  arguments.push_back(good);
  chain.drive().Write("night1/other.mpc", "an earlier report\r\n");
  chain.drive().Write("night1/other.cnt", "an earlier result\r\n");
  const auto run = chain.RunChain(arguments);
  EXPECT_EQ(run.status, 1) << run.output;
  // Names are shown as the terminal may show them: the line end escaped.
  for (const std::string& name : bad) {
    EXPECT_TRUE(Has(run.output, "  FAILED: image batch file: The image name \"" +
                                    velmora::common::PrintableText(name) + "\""))
        << name << "\n"
        << run.output;
  }
  EXPECT_TRUE(Has(run.output, "1 of 8 images measured; failed:\n")) << run.output;
  EXPECT_NE(chain.drive().Read("night1/mpc_local.mpc"), "");
  EXPECT_EQ(chain.drive().Read("night1/other.mpc"), "an earlier report\r\n");
  EXPECT_EQ(chain.drive().Read("night1/other.cnt"), "an earlier result\r\n");
  for (const std::string& name : bad) {
    EXPECT_TRUE(fs::exists(night / (name + ".fit"))) << name;
    EXPECT_FALSE(fs::exists(night / (name + ".shf"))) << name;
    EXPECT_FALSE(fs::exists(chain.code() / (name + ".bat"))) << name;
  }
}

// Refused before anything is measured or written: a start folder without
// the extractor (velmora-chain started outside C:\CODE), a start folder
// that is gone, and an observatory code that is not one, which once reached
// every report as the reduction's placeholder 568.
TEST(ChainRefusals, AStartFolderWithoutTheExtractorIsRefusedAtOnce) {
  ChainDrive chain;
  const std::string frame = chain.CopyNight(VELMORA_SAMPLE_NIGHT, "night1", {"night1_01"}).at(0);
  const auto run = chain.RunChain({frame}, "chain.log", "C:\\night1");
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_TRUE(Has(run.output, "C:\\night1\\pellucor1.dll    not found ! \n")) << run.output;
  EXPECT_TRUE(Has(run.output, "start it there")) << run.output;
  EXPECT_TRUE(Has(run.output, "nothing was measured")) << run.output;
  for (const char* file : {"pellucor.ini", "header.mpc", "night1_01.shf", "mpc_local.mpc"}) {
    EXPECT_FALSE(fs::exists(chain.drive().root() / "night1" / file)) << file;
  }

  // Started in a folder that was deleted: no other folder stands in.
  const fs::path gone = chain.drive().root() / "gone";
  fs::create_directories(gone);
  velmora::platform::ProcessRequest request;
  request.program = "/bin/sh";
  request.arguments = {"-c",          "cd \"$1\" && rmdir \"$1\" && exec \"$2\" \"$3\"",
                       "sh",          gone.string(),
                       VELMORA_CHAIN, frame};
  request.standardOutput = "C:\\gone.log";
  request.errorToOutput = true;
  const auto result = velmora::platform::RunProcess(request);
  EXPECT_EQ(result.exitCode, 2) << chain.drive().Read("gone.log");
  EXPECT_TRUE(Has(chain.drive().Read("gone.log"), "cannot be read"));
  EXPECT_FALSE(fs::exists(chain.drive().root() / "night1" / "night1_01.shf"));
}

TEST(ChainRefusals, AnObservatoryCodeThatIsNotOneIsRefusedAndNeverBecomes568) {
  ChainDrive chain;
  const std::string frame = chain.CopyNight(VELMORA_SAMPLE_NIGHT, "night1", {"night1_01"}).at(0);
  velmora::app::SettingsRecord settings;
  velmora::app::SetDefaultSettings(settings, "C:\\CODE\\");
  settings.observatoryCode.Set("13");
  ASSERT_TRUE(velmora::app::WriteSettingsFile("C:\\CODE\\pellucor.ini", settings));
  const auto refused = chain.RunChain({"--plate-order", "2", frame});
  EXPECT_EQ(refused.status, 2) << refused.output;
  EXPECT_TRUE(Has(refused.output, "The observatory code \"13\" is not an MPC code"))
      << refused.output;
  EXPECT_FALSE(fs::exists(chain.drive().root() / "night1" / "night1_01.shf"));
  EXPECT_FALSE(fs::exists(chain.drive().root() / "night1" / "mpc_local.mpc"));
  EXPECT_FALSE(fs::exists(chain.code() / "mpc.mpc"));

  // The code the user set is the one every report carries.
  settings.observatoryCode.Set("C51");
  ASSERT_TRUE(velmora::app::WriteSettingsFile("C:\\CODE\\pellucor.ini", settings));
  fs::remove(chain.code() / "header.mpc");
  const auto run = chain.RunChain({"--plate-order", "2", frame});
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* report : {"night1/mpc_local.mpc", "night1/mpc_localx.mpc", "CODE/mpc.mpc"}) {
    const std::string text = chain.drive().Read(report);
    ASSERT_GE(text.size(), 80u) << report;
    EXPECT_EQ(text.substr(77, 3), "C51") << report;
  }
  EXPECT_TRUE(Has(chain.drive().Read("CODE/header.mpc"), "COD C51\r\n"));
}

}  // namespace
