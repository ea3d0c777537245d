// The headless chain when nobody is at the keys and when a step fails: it
// never waits for a key, never hands on an earlier run's result as this
// run's, says which step failed and exits with a failing status.
#include <gtest/gtest.h>

#include <filesystem>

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
  EXPECT_TRUE(Has(run.output, "  FAILED: extractor failed (exit status 1)\n")) << run.output;
  EXPECT_TRUE(Has(run.output, "0 of 1 images measured; failed:\n")) << run.output;
  EXPECT_FALSE(Has(run.output, "measured: ")) << run.output;
  EXPECT_FALSE(Has(run.output, "MPC lines of this run")) << run.output;
  EXPECT_FALSE(fs::exists(chain_.drive().root() / "night1" / "night1_01.mpc"));
  ExpectReportsUnchanged();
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

}  // namespace
