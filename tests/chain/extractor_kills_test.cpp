// Runs killed while the extractor replaces the three reports, at every
// moment between its renames: velmora-chain killed (kill -9 or a plain
// kill), its batch runner, or the extractor itself. The reports never stay
// unequal: a stop the extractor can hold off waits until every report holds
// the image's lines; a kill -9 of the extractor is mended by the next run of
// another image of the folder, which says so. The chain's verdict follows
// the reports, and it ends only after the extractor, as does a batch runner
// stopped by a signal it can catch. Nothing the killed run wrote halfway
// stays behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "pause_hook_run.h"
#include "tests/chain/chain_drive.h"

namespace fs = std::filesystem;
using velmora::testing::ChainDrive;
using velmora::testing::ParentOf;
using velmora::testing::PauseHook;
using velmora::testing::StillWorks;

namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

using velmora::testing::kNightReports;

// The observations of a report, as 80 columns.
std::vector<std::string> Observations(const std::string& bytes) {
  std::vector<std::string> lines;
  for (const std::string& line : velmora::testing::ReportObservations(bytes)) {
    lines.push_back(line.substr(0, 80));
  }
  return lines;
}

// Who is killed while the extractor replaces the reports.
enum class Killed { Extractor, Runner, Chain };

class ExtractorKills : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<std::string> frames =
        chain_.CopyNight(VELMORA_SAMPLE_NIGHT, "night1", {"night1_01", "night1_02"});
    first_ = frames.at(0);
    second_ = frames.at(1);
    // The reports of clean runs: of both images, one after the other, and of
    // the second alone.
    ASSERT_EQ(chain_.RunChain({"--plate-order", "2", first_}).status, 0);
    ASSERT_EQ(chain_.RunChain({"--plate-order", "2", second_}).status, 0);
    both_ = Reports();
    RemoveReports();
    ASSERT_EQ(chain_.RunChain({"--plate-order", "2", second_}).status, 0);
    secondAlone_ = Reports();
    ASSERT_NE(both_, secondAlone_);
    // The extractor stops where the test says.
    const fs::path extractor = chain_.code() / "pellucor1.dll";
    fs::remove(extractor);
    std::ofstream script(extractor);
    script << "#!/bin/sh\n";
    for (const std::string& entry : hook_.Preload()) script << "export '" << entry << "'\n";
    script << "exec '" << VELMORA_PELLUCOR1 << "' \"$@\"\n";
    script.close();
    fs::permissions(extractor, fs::perms::owner_all);
  }

  std::vector<std::string> Reports() const {
    std::vector<std::string> bytes;
    for (const char* report : kNightReports) bytes.push_back(chain_.drive().Read(report));
    return bytes;
  }
  void RemoveReports() const {
    for (const char* report : kNightReports) fs::remove(chain_.drive().root() / report);
  }
  // Temporary files and journals left in the report folders.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const char* folder : {"CODE", "night1", "night1b"}) {
      if (!fs::is_directory(chain_.drive().root() / folder)) continue;
      for (const auto& entry : fs::directory_iterator(chain_.drive().root() / folder)) {
        const std::string name = entry.path().filename().string();
        if (Has(name, ".tmp") || Has(name, "journal")) names.push_back(name);
      }
    }
    return names;
  }

  // A run of the image whose extractor stops before its call number `at`:
  // the chain's process and the extractor's, or no extractor when it made
  // no such call (the run then went through).
  struct Paused {
    pid_t chain = 0;
    std::optional<pid_t> extractor;
    bool ended = false;  // the chain has ended, its status in `status`
    int status = 0;
  };
  Paused StartPaused(const std::string& frame, int at) {
    hook_.Release();
    hook_.Set(at);
    Paused run;
    run.chain =
        chain_.StartChain({"--plate-order", "2", frame}, chain_.drive().root() / "killed.log");
    PauseHook::Unset();
    run.extractor = hook_.WaitPaused([&run] {
      run.ended = run.ended || ::waitpid(run.chain, &run.status, WNOHANG) == run.chain;
      return !run.ended;
    });
    return run;
  }

  // Kills the extractor, its batch runner or velmora-chain with the signal
  // before the extractor's call number `at`, then runs the second image.
  // False when the extractor made no such call.
  bool KillAndRunTheNext(int at, int signal, Killed whom) {
    SCOPED_TRACE(std::string(whom == Killed::Extractor ? "pellucor1"
                             : whom == Killed::Runner  ? "batchrun"
                                                       : "velmora-chain") +
                 ", signal " + std::to_string(signal) + ", before call " + std::to_string(at));
    RemoveReports();
    Paused run = StartPaused(first_, at);
    if (!run.extractor) {
      EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
      return false;
    }
    const pid_t paused = *run.extractor;
    if (whom == Killed::Runner) {
      const pid_t runner = ParentOf(paused);
      if (runner <= 1) {
        ADD_FAILURE() << "no batch runner above the extractor";
        return false;
      }
      ::kill(runner, signal);
      if (signal == SIGKILL) {
        // Its end is seen by the chain (which reaps it), but the extractor
        // it started still writes: the chain waits for it.
        PauseHook::WaitGone(runner);
      } else {
        // It passes the stop on to the extractor, which holds it off, and
        // waits for it to end before it tells the outcome.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(StillWorks(runner))
            << "the batch runner ended while its extractor still worked";
      }
      for (int i = 0; i < 100 && !run.ended; ++i) {
        run.ended = ::waitpid(run.chain, &run.status, WNOHANG) == run.chain;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      EXPECT_FALSE(run.ended) << "velmora-chain ended while its extractor still worked";
    } else {
      ::kill(whom == Killed::Extractor ? paused : run.chain, signal);
    }
    hook_.Release();
    if (!run.ended) ::waitpid(run.chain, &run.status, 0);
    PauseHook::WaitGone(paused);
    const std::vector<std::string> killed = Reports();
    const bool agree = Observations(killed[0]) == Observations(killed[1]) &&
                       Observations(killed[1]) == Observations(killed[2]);
    const bool held = !(whom == Killed::Extractor && signal == SIGKILL);
    if (held) {
      // Held off until every report holds the lines.
      EXPECT_TRUE(agree);
      EXPECT_EQ(Observations(killed[1]).size(), 1u);
      EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
    disagreed_ = disagreed_ || !agree;
    const bool whole = agree && Observations(killed[1]).size() == 1;
    const bool lacking = !held && at > 1 && !whole;
    // The verdict of a run whose chain saw it end follows the reports: the
    // image is measured when every report holds its line, whatever stopped
    // the extractor or its runner then; the stop is told after it.
    if (whom != Killed::Chain) {
      const std::string verdict = chain_.drive().Read("killed.log");
      EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << verdict;
      EXPECT_EQ(Has(verdict, "\n1 of 1 images measured; failed:\n"), whole) << verdict;
      EXPECT_EQ(Has(verdict, "\n0 of 1 images measured; failed:\n"), !whole) << verdict;
      const std::string stop =
          whom == Killed::Runner
              ? "the run was stopped by signal " + std::to_string(signal) + " before its end"
              : "extractor failed (C:\\CODE\\pellucor1.dll ended by signal " +
                    std::to_string(signal) + ")";
      EXPECT_TRUE(Has(verdict, (whole ? "  but FAILED: " : "  FAILED: ") + stop + "\n")) << verdict;
    }

    const auto next = chain_.RunChain({"--plate-order", "2", second_}, "next.log");
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_TRUE(Has(next.output, "1 of 1 images measured\n")) << next.output;
    // What the killed run noted is its result, and the reports agree.
    EXPECT_EQ(Reports(), held || at > 1 ? both_ : secondAlone_);
    const std::string log = chain_.drive().Read("night1/night1_02.chain.log");
    EXPECT_EQ(Has(log,
                  "pellucor1: a run stopped while it wrote the reports left its lines out "
                  "of C:\\"),
              lacking)
        << log;
    // The image's lines on velmora-chain's output tell it too.
    EXPECT_EQ(Has(next.output,
                  "\n  pellucor1: a run stopped while it wrote the reports left its lines out "
                  "of C:\\"),
              lacking)
        << next.output;
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    return true;
  }

  // KillAndRunTheNext at every moment of the extractor's renames, in turn:
  // how many there were.
  int KillAtEveryMoment(int signal, Killed whom) {
    int moments = 0;
    while (KillAndRunTheNext(moments + 1, signal, whom)) ++moments;
    return moments;
  }

  // The first image's extractor killed outright between the collected
  // report's rename and the folder's reports': its journal is left.
  void KillBetweenTheRenames() {
    RemoveReports();
    Paused run = StartPaused(first_, 3);
    ASSERT_TRUE(run.extractor);
    ::kill(*run.extractor, SIGKILL);
    hook_.Release();
    if (!run.ended) ::waitpid(run.chain, &run.status, 0);
    ASSERT_TRUE(fs::exists(chain_.code() / "reports.journal"));
    ASSERT_EQ(Observations(chain_.drive().Read(kNightReports[0])).size(), 1u);
    ASSERT_EQ(Observations(chain_.drive().Read(kNightReports[1])).size(), 0u);
  }

  ChainDrive chain_;
  PauseHook hook_{VELMORA_PAUSE_HOOK, chain_.drive().root() / "paused"};
  std::string first_, second_;
  std::vector<std::string> both_, secondAlone_;
  bool disagreed_ = false;
};

TEST_F(ExtractorKills, TheReportsAgreeWhenTheExtractorIsKilledOutrightBetweenItsRenames) {
  EXPECT_GE(KillAtEveryMoment(SIGKILL, Killed::Extractor), 5);
  EXPECT_TRUE(disagreed_);  // as it would stay without the journal
}

TEST_F(ExtractorKills, TheReportsAgreeWhenTheExtractorIsEndedByTermBetweenItsRenames) {
  EXPECT_GE(KillAtEveryMoment(SIGTERM, Killed::Extractor), 5);
}

TEST_F(ExtractorKills, TheReportsAgreeWhenTheChainIsKilledOutrightWhileTheExtractorRenames) {
  EXPECT_GE(KillAtEveryMoment(SIGKILL, Killed::Chain), 5);
}

TEST_F(ExtractorKills, TheReportsAgreeWhenTheChainIsEndedByTermWhileTheExtractorRenames) {
  EXPECT_GE(KillAtEveryMoment(SIGTERM, Killed::Chain), 5);
}

TEST_F(ExtractorKills, AChainWaitsForItsExtractorWhenItsRunnerIsKilledOutrightMidMerge) {
  EXPECT_GE(KillAtEveryMoment(SIGKILL, Killed::Runner), 5);
}

TEST_F(ExtractorKills, AChainWaitsForItsExtractorWhenItsRunnerIsEndedByTermMidMerge) {
  EXPECT_GE(KillAtEveryMoment(SIGTERM, Killed::Runner), 5);
}

// A merge killed outright between its renames leaves its journal beside
// C:\CODE\mpc.mpc, naming the night folder's reports. Moved or renamed
// before the next run, that folder cannot be completed: the merge is
// dropped, said so by the journal's and the folder's names, and the runs
// go on.
TEST_F(ExtractorKills, AJournalWhoseFolderIsGoneIsDroppedAndTheRunsGoOn) {
  ASSERT_NO_FATAL_FAILURE(KillBetweenTheRenames());
  const fs::path moved = chain_.drive().root() / "night1b";
  fs::rename(chain_.drive().root() / "night1", moved);

  const std::string dropped =
      "\n  pellucor1: the journal C:\\CODE\\reports.journal of a run stopped while it wrote "
      "the reports names the folder C:\\night1\\, which is gone (moved or renamed): the "
      "reports are left as they are and may not all hold that run's lines (run its image "
      "again), and the journal is removed\n";
  for (const char* frame : {"C:\\night1b\\night1_02.fit", "C:\\night1b\\night1_01.fit"}) {
    SCOPED_TRACE(frame);
    const auto next = chain_.RunChain({"--plate-order", "2", frame}, "next.log");
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_TRUE(Has(next.output, "1 of 1 images measured\n")) << next.output;
    // Said once, with the run that dropped it.
    EXPECT_EQ(Has(next.output, dropped), std::string(frame).find("_02") != std::string::npos)
        << next.output;
    EXPECT_FALSE(fs::exists(chain_.code() / "reports.journal"));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
  // The collected report keeps the killed run's line beside the two new
  // ones; the folder's reports hold what its runs gave them.
  EXPECT_EQ(Observations(chain_.drive().Read(kNightReports[0])).size(), 2u);
  for (const char* report : {"night1b/mpc_local.mpc", "night1b/mpc_localx.mpc"}) {
    EXPECT_EQ(Observations(chain_.drive().Read(report)).size(), 2u) << report;
  }
}

// The night folder moved away before the next run and another made under
// its name (the next night's frames): the journal's merge is dropped as for
// a folder that is gone, and the killed run's line never lands in the new
// folder's reports, which hold their own image's line alone.
TEST_F(ExtractorKills, AJournalWhoseFolderWasReplacedPutsNoLineInTheNewOne) {
  ASSERT_NO_FATAL_FAILURE(KillBetweenTheRenames());
  const fs::path archive = chain_.drive().root() / "archive";
  fs::rename(chain_.drive().root() / "night1", archive);
  const std::string next = chain_.CopyNight(VELMORA_SAMPLE_NIGHT, "night1", {"night1_02"}).at(0);

  const auto run2 = chain_.RunChain({"--plate-order", "2", next}, "next.log");
  EXPECT_EQ(run2.status, 0) << run2.output;
  EXPECT_TRUE(Has(run2.output,
                  "\n  pellucor1: the journal C:\\CODE\\reports.journal of a run stopped while "
                  "it wrote the reports names the folder C:\\night1\\, which is another folder "
                  "now (the one the run wrote to was moved, renamed or removed, and this one made "
                  "under its name): the reports are left as they are and may not all hold that "
                  "run's lines (run its image again), and the journal is removed\n"))
      << run2.output;
  EXPECT_FALSE(fs::exists(chain_.code() / "reports.journal"));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  // The new folder's reports are those of its image alone.
  EXPECT_EQ(chain_.drive().Read(kNightReports[1]), secondAlone_[1]);
  EXPECT_EQ(chain_.drive().Read(kNightReports[2]), secondAlone_[2]);
  EXPECT_FALSE(fs::exists(archive / "mpc_local.mpc"));
}

}  // namespace
