// Runs killed while the extractor replaces the three reports, at every
// moment between its renames: velmora-chain killed (kill -9 or a plain
// kill), or the extractor itself. The reports never stay unequal: a stop
// the extractor can hold off waits until every report holds the image's
// lines; a kill -9 of the extractor is mended by the next run of another
// image of the folder, which says so. Nothing the killed run wrote halfway
// stays behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pause_hook_run.h"
#include "tests/chain/chain_drive.h"

namespace fs = std::filesystem;
using velmora::testing::ChainDrive;
using velmora::testing::PauseHook;

namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

constexpr const char* kReports[] = {"CODE/mpc.mpc", "night1/mpc_local.mpc",
                                    "night1/mpc_localx.mpc"};

// The observations of a report, as 80 columns.
std::vector<std::string> Observations(const std::string& bytes) {
  std::vector<std::string> lines;
  for (const std::string& line : velmora::testing::ReportObservations(bytes)) {
    lines.push_back(line.substr(0, 80));
  }
  return lines;
}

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
    for (const char* report : kReports) bytes.push_back(chain_.drive().Read(report));
    return bytes;
  }
  void RemoveReports() const {
    for (const char* report : kReports) fs::remove(chain_.drive().root() / report);
  }
  // Temporary files and journals left in the report folders.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const char* folder : {"CODE", "night1"}) {
      for (const auto& entry : fs::directory_iterator(chain_.drive().root() / folder)) {
        const std::string name = entry.path().filename().string();
        if (Has(name, ".tmp") || Has(name, "journal")) names.push_back(name);
      }
    }
    return names;
  }

  // Kills velmora-chain (extractor false) or the extractor with the signal
  // before the extractor's call number `at`, then runs the second image.
  // False when the extractor made no such call.
  bool KillAndRunTheNext(int at, int signal, bool extractor) {
    SCOPED_TRACE(std::string(extractor ? "pellucor1" : "velmora-chain") + ", signal " +
                 std::to_string(signal) + ", before call " + std::to_string(at));
    RemoveReports();
    hook_.Release();
    hook_.Set(at);
    const pid_t chain =
        chain_.StartChain({"--plate-order", "2", first_}, chain_.drive().root() / "killed.log");
    PauseHook::Unset();
    int status = 0;
    bool ended = false;
    const std::optional<pid_t> paused = hook_.WaitPaused([&] {
      ended = ended || ::waitpid(chain, &status, WNOHANG) == chain;
      return !ended;
    });
    if (!paused) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      return false;
    }
    ::kill(extractor ? *paused : chain, signal);
    hook_.Release();
    if (!ended) ::waitpid(chain, &status, 0);
    PauseHook::WaitGone(*paused);
    const std::vector<std::string> killed = Reports();
    const bool agree = Observations(killed[0]) == Observations(killed[1]) &&
                       Observations(killed[1]) == Observations(killed[2]);
    const bool held = !(extractor && signal == SIGKILL);
    if (held) {
      // Held off until every report holds the lines.
      EXPECT_TRUE(agree);
      EXPECT_EQ(Observations(killed[1]).size(), 1u);
      EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
    disagreed_ = disagreed_ || !agree;
    const bool lacking = !held && at > 1 && !(agree && Observations(killed[1]).size() == 1);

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

  ChainDrive chain_;
  PauseHook hook_{VELMORA_PAUSE_HOOK, chain_.drive().root() / "paused"};
  std::string first_, second_;
  std::vector<std::string> both_, secondAlone_;
  bool disagreed_ = false;
};

TEST_F(ExtractorKills, TheReportsAgreeWhenTheExtractorIsKilledOutrightBetweenItsRenames) {
  int moments = 0;
  while (KillAndRunTheNext(moments + 1, SIGKILL, true)) ++moments;
  EXPECT_GE(moments, 5);
  EXPECT_TRUE(disagreed_);  // as it would stay without the journal
}

TEST_F(ExtractorKills, TheReportsAgreeWhenTheExtractorIsEndedByTermBetweenItsRenames) {
  int moments = 0;
  while (KillAndRunTheNext(moments + 1, SIGTERM, true)) ++moments;
  EXPECT_GE(moments, 5);
}

TEST_F(ExtractorKills, TheReportsAgreeWhenTheChainIsKilledOutrightWhileTheExtractorRenames) {
  int moments = 0;
  while (KillAndRunTheNext(moments + 1, SIGKILL, false)) ++moments;
  EXPECT_GE(moments, 5);
}

TEST_F(ExtractorKills, TheReportsAgreeWhenTheChainIsEndedByTermWhileTheExtractorRenames) {
  int moments = 0;
  while (KillAndRunTheNext(moments + 1, SIGTERM, false)) ++moments;
  EXPECT_GE(moments, 5);
}

}  // namespace
