// Runs killed at each step (kill -9 and kill -TERM, of velmora-chain and of
// its batch runner), then a new run of the image at once: no program of the
// killed run works on the image once the new run holds it, the new run's
// reports are those of a clean run, and the killed run's folder is cleaned
// up and its end told.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "tests/chain/chain_drive.h"

namespace fs = std::filesystem;
using velmora::testing::ChainDrive;

namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The programs of the chain, each replaced by a watcher that starts the real
// one (a second late while the image folder holds "slow"): it notes the
// real program's process in the image folder, says which step runs (and its
// batch runner), and first notes every program noted before that still
// runs, which would then work on the image beside it.
void WatchPrograms(const ChainDrive& chain, const fs::path& night) {
  struct Program {
    const char* name;
    const char* real;
    const char* step;  // shell lines that set the step
  };
  for (const Program& p : {Program{"Spotwell.exe", VELMORA_SPOTWELL,
                                   "case \"$1\" in *.shf) step=step1;; *) step=step2;; esac\n"},
                           Program{"pellucor2.dll", VELMORA_PELLUCOR2, "step=filter\n"},
                           Program{"Gridfix2.exe", VELMORA_GRIDFIX2, "step=reduction\n"},
                           Program{"pellucor1.dll", VELMORA_PELLUCOR1, "step=extractor\n"}}) {
    const fs::path path = chain.code() / p.name;
    fs::remove(path);
    std::ofstream script(path);
    script << "#!/bin/sh\n"
           << "night='" << night.string()
           << "'\n"
           // A program that has ended but not been reaped (a zombie) runs no more.
           << "for pid in $(cat \"$night/programs.pids\" 2>/dev/null); do\n"
           << "  state=$(sed 's/.*) //' /proc/$pid/stat 2>/dev/null | cut -c1)\n"
           << "  [ -n \"$state\" ] && [ \"$state\" != Z ] && echo \"$pid runs as " << p.name
           << " $1 starts\" >> \"$night/overlaps.txt\"\n"
           << "done\n"
           // Slow while the test asks for it: the program of a killed run
           // then still works when the next run wants the image.
           << "if [ -f \"$night/slow\" ]; then delay=1; else delay=0; fi\n"
           << "( sleep $delay; exec '" << p.real << "' \"$@\" ) <&0 &\n"
           << "child=$!\n"
           << "echo \"$child\" >> \"$night/programs.pids\"\n"
           << p.step << "echo \"$step $PPID\" > \"$night/running.txt\"\n"
           << "wait \"$child\"\n";
    script.close();
    fs::permissions(path, fs::perms::owner_all);
  }
}

std::string ReadNative(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ChainKills : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = chain_.CopyNight(VELMORA_SAMPLE_NIGHT, "night1", {"night1_01"}).at(0);
    night_ = chain_.drive().root() / "night1";
    const auto clean = chain_.RunChain({"--plate-order", "2", frame_});
    ASSERT_EQ(clean.status, 0) << clean.output;
    for (const char* report : {"night1/mpc_local.mpc", "night1/mpc_localx.mpc", "CODE/mpc.mpc"}) {
      clean_[report] = chain_.drive().Read(report);
      ASSERT_FALSE(clean_[report].empty()) << report;
    }
    WatchPrograms(chain_, night_);
  }

  // Waits until the step runs (or, for "matching", until the image is
  // taken); the batch runner's process, or 0.
  pid_t WaitForStep(const std::string& step) {
    for (int i = 0; i < 6000; ++i) {
      if (step == "matching") {
        if (fs::exists(night_ / "night1_01.lock")) return 0;
      } else {
        std::istringstream running(ReadNative(night_ / "running.txt"));
        std::string now;
        pid_t runner = 0;
        if (running >> now >> runner && now == step) return runner;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the step " << step << " never ran";
    return 0;
  }

  // Kills velmora-chain (runner false) or its batch runner at the step,
  // starts a new run at once and checks both.
  void KillAtStepAndRunAgain(const std::string& step, int signal, bool runner) {
    SCOPED_TRACE(step + (runner ? ": batch runner" : ": velmora-chain") + ", signal " +
                 std::to_string(signal));
    fs::remove(night_ / "running.txt");
    fs::remove(night_ / "programs.pids");
    fs::remove(night_ / "overlaps.txt");
    // No run holds the image now: a lock file left by a killed one is stale.
    fs::remove(night_ / "night1_01.lock");
    const fs::path killedOutput = chain_.drive().root() / "killed.log";
    const pid_t killed = chain_.StartChain({"--plate-order", "2", frame_}, killedOutput);
    ASSERT_GT(killed, 0);
    std::ofstream(night_ / "slow").close();
    const pid_t batchRunner = WaitForStep(step);
    ::kill(runner ? batchRunner : killed, signal);
    fs::remove(night_ / "slow");
    const auto again = chain_.RunChain({"--plate-order", "2", frame_}, "again.log");
    int status = 0;
    ::waitpid(killed, &status, 0);
    const std::string killedText = ReadNative(killedOutput);

    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(Has(again.output, "1 of 1 images measured\n")) << again.output;
    EXPECT_EQ(ReadNative(night_ / "overlaps.txt"), "");
    for (const auto& [report, bytes] : clean_) {
      EXPECT_EQ(chain_.drive().Read(report), bytes) << report;
    }
    // The killed run's end is told, and its folder is gone. Its chain waits
    // for the programs of its run: an extractor it had started, which puts
    // its lines into the reports, makes the image measured.
    if (runner) {
      const bool measured = step == "extractor";
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << killedText;
      EXPECT_TRUE(Has(killedText, (measured ? "  but FAILED: " : "  FAILED: ") +
                                      std::string("the run was stopped by signal ") +
                                      std::to_string(signal) + " before its end\n"))
          << killedText;
      EXPECT_TRUE(Has(killedText, measured ? "1 of 1 images measured" : "0 of 1 images measured"))
          << killedText;
    } else if (signal == SIGTERM) {
      EXPECT_TRUE(Has(killedText, "velmora-chain: stopped by signal 15 before its end"))
          << killedText;
    }
    EXPECT_TRUE(fs::is_empty(chain_.code() / "runs"));
  }

  ChainDrive chain_;
  std::string frame_;
  fs::path night_;
  std::map<std::string, std::string> clean_;
};

const char* const kSteps[] = {"step1", "step2", "filter", "reduction", "extractor"};

TEST_F(ChainKills, AChainKilledOutrightLetsTheNextRunStartCleanAtEveryStep) {
  KillAtStepAndRunAgain("matching", SIGKILL, false);
  for (const char* step : kSteps) KillAtStepAndRunAgain(step, SIGKILL, false);
}

TEST_F(ChainKills, AChainEndedByTermLetsTheNextRunStartCleanAtEveryStep) {
  KillAtStepAndRunAgain("matching", SIGTERM, false);
  for (const char* step : kSteps) KillAtStepAndRunAgain(step, SIGTERM, false);
}

TEST_F(ChainKills, ABatchRunnerKilledOutrightStopsItsImageAtEveryStep) {
  for (const char* step : kSteps) KillAtStepAndRunAgain(step, SIGKILL, true);
}

TEST_F(ChainKills, ABatchRunnerEndedByTermStopsItsImageAtEveryStep) {
  for (const char* step : kSteps) KillAtStepAndRunAgain(step, SIGTERM, true);
}

}  // namespace
