// The headless chain when nobody is at the keys and when a step fails: it
// never waits for a key, never hands on an earlier run's result as this
// run's, says which step failed and exits with a failing status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Stand-ins that end with status 0 but write nothing, at each step after a
// good run: the step fails by name, the run exits 1, nothing of the earlier
// run is handed on, and no report changes.
TEST_F(ChainFailures, AStepThatExitsZeroWithoutWritingFailsAndNoReportChanges) {
  const std::string localX = Read("night1/mpc_localx.mpc");
  struct Case {
    const char* program;
    const char* input;  // the input it writes nothing for; others go to the real program
    const char* real;
    const char* failure;
  };
  for (const Case& c : {
           Case{"Spotwell.exe", "*.shf", VELMORA_SPOTWELL,
                "centroid step 1 failed (exit status 0 without writing night1_01.cnt)"},
           Case{"Spotwell.exe", "*.cnt", VELMORA_SPOTWELL,
                "centroid step 2 failed (exit status 0 without writing night1_01.ast)"},
           Case{"pellucor2.dll", "*", VELMORA_PELLUCOR2,
                "line filter failed (exit status 0 without writing night1_01.ast)"},
           Case{"Gridfix2.exe", "*", VELMORA_GRIDFIX2,
                "plate reduction failed (exit status 0 without writing night1_01.mpc, "
                "night1_01.ast1)"},
           Case{"pellucor1.dll", "*", VELMORA_PELLUCOR1,
                "extractor failed (exit status 0 without writing C:\\CODE\\mpc.mpc, "
                "mpc_local.mpc, mpc_localx.mpc)"},
       }) {
    SCOPED_TRACE(std::string(c.program) + " " + c.input);
    const fs::path program = chain_.code() / c.program;
    fs::remove(program);
    fs::permissions(chain_.drive().Write("CODE/" + std::string(c.program),
                                         "#!/bin/sh\ncase \"$1\" in " + std::string(c.input) +
                                             ") echo \"writes nothing for $1\"; exit 0;; esac\n"
                                             "exec \"" +
                                             c.real + "\" \"$@\"\n"),
                    fs::perms::owner_all);
    const auto run = chain_.RunChain({"--plate-order", "2", frame_});
    fs::remove(program);
    fs::create_symlink(c.real, program);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run.output, std::string("  FAILED: ") + c.failure + "\n")) << run.output;
    EXPECT_TRUE(Has(run.output, "0 of 1 images measured; failed:\n")) << run.output;
    EXPECT_FALSE(Has(run.output, "MPC lines of this run")) << run.output;
    ExpectReportsUnchanged();
    EXPECT_EQ(Read("night1/mpc_localx.mpc"), localX);
  }
}

// A line of the batch file that fails beside a line that reached every
// report (the copy of the filtered input onto a read-only night1_01_old.ast):
// the image is measured and its line listed, and the failed line is named.
TEST_F(ChainFailures, ALineCollectedIsMeasuredAndAFailedLineBesideItIsNamed) {
  const fs::path old = chain_.drive().root() / "night1" / "night1_01_old.ast";
  ASSERT_TRUE(fs::exists(old));
  fs::permissions(old, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const auto run = chain_.RunChain({"--plate-order", "2", frame_});
  fs::permissions(old, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Has(run.output, "  measured: 1 MPC line in C:\\night1\\mpc_local.mpc\n"))
      << run.output;
  EXPECT_TRUE(Has(run.output, "  but FAILED: batch line 36 failed (")) << run.output;
  EXPECT_TRUE(Has(run.output, "\nMPC lines of this run:\n" + report_.substr(0, 80) + "\n"))
      << run.output;
  EXPECT_TRUE(
      Has(run.output, "1 of 1 images measured; failed:\n  " + frame_ + ": batch line 36 failed ("))
      << run.output;
  ExpectReportsUnchanged();
}

// The run's own log, made read-only by the user, is kept as every other
// read-only file is, also for the superuser; the image is not measured.
TEST_F(ChainFailures, AReadOnlyRunLogIsKeptAndTheImageNotMeasured) {
  const fs::path log = chain_.drive().root() / "night1" / "night1_01.chain.log";
  const std::string kept = Read("night1/night1_01.chain.log");
  ASSERT_FALSE(kept.empty());
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(log, readOnly);
  const auto run = chain_.RunChain({"--plate-order", "2", frame_});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Has(run.output,
                  "  FAILED: the run's log C:\\night1\\night1_01.chain.log is "
                  "read-only: it is kept as it is, and nothing is run\n"))
      << run.output;
  EXPECT_EQ(Read("night1/night1_01.chain.log"), kept);
  EXPECT_EQ(fs::status(log).permissions(), readOnly);
  ExpectReportsUnchanged();
  fs::permissions(log, fs::perms::owner_write, fs::perm_options::add);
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
// (The same frame in two folders would give its object one time twice,
// and is refused: see frame_time_chain_test.cpp.)
TEST_F(ChainFailures, TwoImagesOfOneNameInTwoFoldersAreBothMeasured) {
  const std::string other =
      chain_.CopyNight(VELMORA_SAMPLE_NIGHT, "other", {"night1_02"}, {"night1_02", "night1_01"})
          .at(0);
  ASSERT_EQ(other, "C:\\other\\night1_01.fit");
  const auto run = chain_.RunChain({"--plate-order", "2", frame_, other});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Has(run.output, "2 of 2 images measured\n")) << run.output;
  EXPECT_EQ(Read("night1/mpc_local.mpc"), report_);
  // The second frame's line, four minutes later.
  const std::string second = Read("other/mpc_local.mpc");
  ASSERT_EQ(second.size(), 82u) << second;
  EXPECT_EQ(second.substr(15, 17), "2026 03 14.898958");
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

// Standard output that cannot be written (a full disk): the run measures
// its images, but its verdicts never reached the user, so it fails,
// saying so on its error output and where each outcome lies.
TEST_F(ChainFailures, AnOutputThatCannotBeWrittenFailsTheRun) {
  fs::remove(chain_.drive().root() / "night1" / "mpc_local.mpc");
  const std::string errors = (chain_.drive().root() / "errors.txt").string();
  std::vector<std::string> texts = {VELMORA_CHAIN, "--plate-order", "2", frame_};
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  const std::string folder = chain_.code().string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int full = ::open("/dev/full", O_WRONLY);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    if (full < 0 || err < 0 || in < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(full, 1);
    ::dup2(err, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_TRUE(Has(Read("errors.txt"),
                  "velmora-chain: its output could not be written: "
                  "each image's outcome is in its log beside it (NAME.chain.log)"))
      << Read("errors.txt");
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

// Frames that cannot be read (an empty file, a header cut before its END
// card) among others: each message names its frame, and the run measures
// nothing of them.
TEST(ChainNames, EveryFrameThatCannotBeReadIsNamedInItsMessage) {
  ChainDrive chain;
  chain.drive().Write("night1/empty.fit", "");
  chain.drive().Write("night1/cut.fit",
                      std::string("SIMPLE  =                    T") + std::string(400 - 30, ' '));
  const auto run = chain.RunChain({"C:\\night1\\empty.fit", "C:\\night1\\cut.fit"});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Has(run.output, "C:\\night1\\empty.fit\n\n Read error ! \n\n the file is empty"))
      << run.output;
  EXPECT_TRUE(Has(run.output,
                  "C:\\night1\\cut.fit\n\n Read error ! \n\n the file ends inside "
                  "its header (no END card)"))
      << run.output;
  EXPECT_TRUE(Has(run.output, "0 of 2 images measured")) << run.output;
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
  // Short, empty or blank: refused alike, never replaced by a default.
  for (const char* code : {"13", "", "   ", "C5 "}) {
    settings.observatoryCode.Set(code);
    ASSERT_TRUE(velmora::app::WriteSettingsFile("C:\\CODE\\pellucor.ini", settings));
    const auto refused = chain.RunChain({"--plate-order", "2", frame});
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_TRUE(Has(refused.output,
                    "The observatory code \"" + std::string(code) + "\" is not an MPC code"))
        << refused.output;
    EXPECT_FALSE(Has(refused.output, "\"130\"")) << refused.output;
    EXPECT_FALSE(fs::exists(chain.drive().root() / "night1" / "night1_01.shf"));
    EXPECT_FALSE(fs::exists(chain.drive().root() / "night1" / "mpc_local.mpc"));
    EXPECT_FALSE(fs::exists(chain.code() / "mpc.mpc"));
  }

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
