// A frame replaced while velmora-chain measures it (another frame renamed
// over it, or copied over it in place): the run measures the frame it
// prepared or nothing. Every program of the batch file starts, and every
// one that reads the frame ends, only while the file under the frame's name
// is the one its star match file was made from; otherwise the image fails
// naming the change, and no report gets another frame's position at this
// frame's time.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "pause_hook_run.h"
#include "tests/chain/chain_drive.h"

namespace fs = std::filesystem;
using velmora::testing::ChainDrive;
using velmora::testing::PauseHook;

namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

using velmora::testing::kNightReports;

enum class Replacement { RenamedOver, CopiedInPlace };

class FrameReplaced : public ::testing::Test {
 protected:
  void SetUp() override {
    chain_.CopyNight(VELMORA_SAMPLE_NIGHT, "night1", {"night1_03", "night1_04"});
    frame_ = chain_.drive().Read("night1/night1_03.fit");
    other_ = chain_.drive().Read("night1/night1_04.fit");
    ASSERT_NE(frame_, other_);
    // The line of frame 03 measured undisturbed.
    const auto clean = chain_.RunChain({kFrame});
    ASSERT_EQ(clean.status, 0) << clean.output;
    line_ = chain_.drive().Read("night1/mpc_local.mpc");
    ASSERT_FALSE(line_.empty());
    RemoveReports();
  }

  void RemoveReports() const {
    for (const char* report : kNightReports) fs::remove(chain_.drive().root() / report);
  }

  // The frame as it was, in a file of its own.
  void RestoreFrame() const {
    const fs::path path = chain_.drive().root() / "night1" / "night1_03.fit";
    fs::remove(path);
    chain_.drive().Write("night1/night1_03.fit", frame_);
  }

  void Replace(Replacement how) const {
    const fs::path path = chain_.drive().root() / "night1" / "night1_03.fit";
    if (how == Replacement::RenamedOver) {
      fs::rename(chain_.drive().Write("night1/incoming.fit", other_), path);
    } else {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << other_;
    }
  }

  // The program of C:\CODE named `name` waits, before it starts, while the
  // gate file is there, when its first argument ends with `argumentEnd`.
  void Gate(const std::string& name, const std::string& program,
            const std::string& argumentEnd) const {
    const fs::path wrapper = chain_.code() / name;
    fs::remove(wrapper);
    std::ofstream script(wrapper);
    script << "#!/bin/sh\ncase \"$1\" in *" << argumentEnd << ")\n"
           << "  if [ -e '" << Gate().string() << "' ]; then\n"
           << "    : > '" << Reached().string() << "'\n"
           << "    while [ -e '" << Gate().string() << "' ]; do sleep 0.01; done\n"
           << "  fi;;\nesac\nexec '" << program << "' \"$@\"\n";
    script.close();
    fs::permissions(wrapper, fs::perms::owner_all);
  }
  void Ungate(const std::string& name, const std::string& program) const {
    fs::remove(chain_.code() / name);
    fs::create_symlink(program, chain_.code() / name);
  }
  fs::path Gate() const { return chain_.drive().root() / "gate"; }
  fs::path Reached() const { return chain_.drive().root() / "reached"; }

  static constexpr const char* kFrame = "C:\\night1\\night1_03.fit";
  ChainDrive chain_;
  std::string frame_, other_, line_;
};

// The frame replaced while a program of the batch file is about to start,
// by each way of replacing it: the run fails the step that would measure
// or hand on another frame's pixels, and no report holds a line of it.
// Replaced once the plate reduction has ended, the frame's pixels are all
// measured: its line is the undisturbed run's.
TEST_F(FrameReplaced, DuringTheBatchRunFailsTheImageNamingTheChange) {
  struct Case {
    const char* program;  // in C:\CODE
    const char* target;
    const char* argumentEnd;
    const char* failedStep;  // nothing: measured as if undisturbed
  };
  const Case cases[] = {
      {"batchrun", VELMORA_BATCHRUN, "", "centroid step 1"},
      {"Spotwell.exe", VELMORA_SPOTWELL, ".shf", "centroid step 1"},
      {"Spotwell.exe", VELMORA_SPOTWELL, ".cnt", "centroid step 2"},
      {"pellucor2.dll", VELMORA_PELLUCOR2, "", "line filter"},
      {"Gridfix1.exe", VELMORA_GRIDFIX1, "", "plate reduction"},
      {"pellucor1.dll", VELMORA_PELLUCOR1, "", nullptr},
  };
  for (const Case& c : cases) {
    for (const Replacement how : {Replacement::RenamedOver, Replacement::CopiedInPlace}) {
      SCOPED_TRACE(std::string(c.program) + " " + c.argumentEnd +
                   (how == Replacement::RenamedOver ? ", renamed over" : ", copied in place"));
      RestoreFrame();
      RemoveReports();
      Gate(c.program, c.target, c.argumentEnd);
      chain_.drive().Write("gate", "");
      fs::remove(Reached());
      const pid_t pid = chain_.StartChain({kFrame}, chain_.drive().root() / "run.log");
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (!fs::exists(Reached()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      const bool reached = fs::exists(Reached());
      if (reached) Replace(how);
      fs::remove(Gate());
      int status = 0;
      ::waitpid(pid, &status, 0);
      Ungate(c.program, c.target);
      ASSERT_TRUE(reached) << chain_.drive().Read("run.log");
      const std::string output = chain_.drive().Read("run.log");
      if (c.failedStep == nullptr) {
        EXPECT_EQ(WEXITSTATUS(status), 0) << output;
        EXPECT_EQ(chain_.drive().Read("night1/mpc_local.mpc"), line_);
        continue;
      }
      EXPECT_EQ(WEXITSTATUS(status), 1) << output;
      EXPECT_TRUE(Has(output, std::string("  FAILED: ") + c.failedStep +
                                  " failed (the frame C:\\night1\\night1_03.fit is no longer "
                                  "the one its star match file was made from: " +
                                  (how == Replacement::RenamedOver ? "another file took its name"
                                                                   : "it was written over") +
                                  ")\n"))
          << output;
      EXPECT_TRUE(Has(output, "0 of 1 images measured")) << output;
      for (const char* report : kNightReports) {
        EXPECT_FALSE(fs::exists(chain_.drive().root() / report)) << report;
      }
    }
  }
}

// The frame replaced while velmora-chain prepares it, after it was read
// and as its star match file is put in place: nothing of the image is run,
// and the star match file made from the reads goes.
TEST_F(FrameReplaced, WhileItIsPreparedFailsTheImageBeforeItsBatchRun) {
  // The programs of the run do not stop: only velmora-chain does.
  const fs::path runner = chain_.code() / "batchrun";
  fs::remove(runner);
  std::ofstream(runner) << "#!/bin/sh\nunset LD_PRELOAD VELMORA_PAUSE_FILE VELMORA_PAUSE_AT\n"
                        << "exec '" << VELMORA_BATCHRUN << "' \"$@\"\n";
  fs::permissions(runner, fs::perms::owner_all);
  PauseHook hook(VELMORA_PAUSE_HOOK, chain_.drive().root() / "paused");
  const fs::path night = chain_.drive().root() / "night1";
  auto starMatchFileComing = [&night] {
    for (const auto& entry : fs::directory_iterator(night)) {
      if (entry.path().filename().string().rfind("night1_03.shf.tmp", 0) == 0) return true;
    }
    return false;
  };
  bool tried = false;
  for (int at = 1; at < 40 && !tried; ++at) {
    SCOPED_TRACE("velmora-chain stopped before its call " + std::to_string(at));
    RestoreFrame();
    RemoveReports();
    hook.Release();
    for (const std::string& entry : hook.Environment(at)) {
      const size_t equals = entry.find('=');
      ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
    ::setenv("VELMORA_THREADS", "1", 1);
    const pid_t pid = chain_.StartChain({kFrame}, chain_.drive().root() / "run.log");
    for (const char* name : {"LD_PRELOAD", "VELMORA_THREADS"}) ::unsetenv(name);
    PauseHook::Unset();
    int status = 0;
    bool ended = false;
    const std::optional<pid_t> paused = hook.WaitPaused([&] {
      ended = ended || ::waitpid(pid, &status, WNOHANG) == pid;
      return !ended;
    });
    ASSERT_TRUE(paused.has_value()) << "the star match file was never written";
    tried = starMatchFileComing();
    if (tried) Replace(Replacement::RenamedOver);
    hook.Release();
    if (!ended) ::waitpid(pid, &status, 0);
    if (!tried) continue;
    const std::string output = chain_.drive().Read("run.log");
    EXPECT_EQ(WEXITSTATUS(status), 1) << output;
    EXPECT_TRUE(Has(output,
                    "  FAILED: the frame C:\\night1\\night1_03.fit changed while it was prepared "
                    "(another file took its name): it is not measured; run it again\n"))
        << output;
    EXPECT_FALSE(fs::exists(night / "night1_03.shf"));
    for (const char* report : kNightReports) {
      EXPECT_FALSE(fs::exists(chain_.drive().root() / report)) << report;
    }
  }
  EXPECT_TRUE(tried);
}

}  // namespace
