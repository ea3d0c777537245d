// velmora-chain on tile-compressed frames (".fz", made with fpack): each is
// expanded by funpack beside it, as the desktop's File > Open expands it,
// and measured as the frame it was before it was compressed; when it cannot
// be, the image fails with a message that says what to do, and a run killed
// while it expands leaves no part of a frame under the frame's name.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "tests/chain/chain_drive.h"

namespace fs = std::filesystem;
using velmora::testing::ChainDrive;

namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool HaveFpack() {
  for (const char* tool : {"fpack", "funpack"}) {
    try {
      velmora::platform::ResolveProgram(tool);
    } catch (const velmora::platform::ProcessError&) {
      return false;
    }
  }
  return true;
}

// Compresses each frame of the night in C:\<folder> with fpack (which
// removes the frame); the compressed frames' Windows paths.
std::vector<std::string> Compress(const ChainDrive& chain, const std::vector<std::string>& frames,
                                  const std::string& folder) {
  std::vector<std::string> packed;
  for (const std::string& frame : frames) {
    const std::string name = frame.substr(frame.find_last_of('\\') + 1);
    velmora::platform::ProcessRequest request;
    request.program = "fpack";
    request.arguments = {"-D", "-Y", (chain.drive().root() / folder / name).string()};
    EXPECT_TRUE(velmora::platform::RunProcess(request).ok()) << name;
    packed.push_back(frame + ".fz");
  }
  return packed;
}

// The files of a folder, by name, without the frames themselves (compressed
// and expanded ones carry other header bytes).
std::map<std::string, std::string> WorkFilesOf(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".fit" || entry.path().extension() == ".fz") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[name] = bytes.str();
  }
  return files;
}

// PATH for the chain's run, the test's own again at the end.
class PathForRun {
 public:
  explicit PathForRun(const std::string& path) : saved_(std::getenv("PATH")) {
    setenv("PATH", path.c_str(), 1);
  }
  ~PathForRun() { setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

TEST(CompressedFrames, AreMeasuredAsTheFramesTheyWere) {
  if (!HaveFpack()) GTEST_SKIP() << "fpack and funpack (libcfitsio-bin) are not installed";
  std::map<std::string, std::string> expected;
  std::string collected;
  {
    ChainDrive plain;
    const auto run = plain.RunChain(plain.CopyNight(VELMORA_SAMPLE_NIGHT, "night1"));
    ASSERT_EQ(run.status, 0) << run.output;
    expected = WorkFilesOf(plain.drive().root() / "night1");
    collected = plain.drive().Read("CODE/mpc.mpc");
  }
  ChainDrive packed;
  const auto frames = Compress(packed, packed.CopyNight(VELMORA_SAMPLE_NIGHT, "night1"), "night1");
  const auto run = packed.RunChain(frames);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Has(run.output,
                  "C:\\night1\\night1_01.fit.fz: expanded to "
                  "C:\\night1\\night1_01.fit, "))
      << run.output;
  EXPECT_TRUE(Has(run.output, "4 of 4 images measured")) << run.output;
  const auto got = WorkFilesOf(packed.drive().root() / "night1");
  ASSERT_EQ(got.size(), expected.size());
  for (const auto& [name, bytes] : expected) {
    ASSERT_EQ(got.count(name), 1u) << name;
    EXPECT_TRUE(got.at(name) == bytes) << name << " differs";
  }
  EXPECT_EQ(packed.drive().Read("CODE/mpc.mpc"), collected);
  // The expanded frames stay beside the compressed ones, for the desktop
  // and for a run that measures them again.
  EXPECT_TRUE(fs::exists(packed.drive().root() / "night1" / "night1_04.fit"));
}

// funpack reads a file name in a syntax of its own, in which "(" begins a
// filter: a frame in a folder whose name holds one is expanded all the same.
TEST(CompressedFrames, AreExpandedWhateverTheirPathHolds) {
  if (!HaveFpack()) GTEST_SKIP() << "fpack and funpack (libcfitsio-bin) are not installed";
  ChainDrive chain;
  Compress(chain, chain.CopyNight(VELMORA_SAMPLE_NIGHT, "night1", {"night1_01"}), "night1");
  const fs::path folder = chain.drive().root() / "night (2) [b]";
  fs::rename(chain.drive().root() / "night1", folder);
  const auto run = chain.RunChain({"C:\\night (2) [b]\\night1_01.fit.fz"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Has(run.output, "1 of 1 images measured")) << run.output;
  EXPECT_TRUE(fs::exists(folder / "night1_01.fit"));
  std::vector<std::string> strays;
  for (const auto& entry : fs::directory_iterator(chain.drive().root())) {
    if (entry.path().filename().string().rfind("night ", 0) == 0 && entry.path() != folder) {
      strays.push_back(entry.path().filename().string());
    }
  }
  EXPECT_EQ(strays, std::vector<std::string>{});
}

// Without funpack, with an expanded frame of another content already there
// (the user's calibrated frame), or with a file funpack cannot expand, the
// image fails with a message that says why and what to do; every other
// image is measured, and nothing of the user's is replaced.
TEST(CompressedFrames, ThatCannotBeExpandedFailWithWhatToDo) {
  if (!HaveFpack()) GTEST_SKIP() << "fpack and funpack (libcfitsio-bin) are not installed";
  ChainDrive chain;
  auto frames =
      Compress(chain, chain.CopyNight(VELMORA_SAMPLE_NIGHT, "night1", {"night1_01"}), "night1");
  chain.drive().Write("night1/night1_01.fit", "the user's calibrated frame");
  chain.drive().Write("night1/broken.fz", std::string(2880, 'x'));
  frames.push_back("C:\\night1\\broken.fz");
  auto run = chain.RunChain(frames);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Has(run.output,
                  "C:\\night1\\night1_01.fit.fz: reading the image: C:\\night1\\night1_01.fit is "
                  "there already and differs from this frame's expansion (changed since, or "
                  "another frame): it is kept; name it to measure it, or move it away to measure "
                  "this frame"))
      << run.output;
  EXPECT_TRUE(Has(run.output,
                  "C:\\night1\\broken.fz: reading the image: funpack could not "
                  "expand it: "))
      << run.output;
  EXPECT_EQ(chain.drive().Read("night1/night1_01.fit"), "the user's calibrated frame");
  EXPECT_FALSE(fs::exists(chain.drive().root() / "night1" / "broken.fit"));

  fs::remove(chain.drive().root() / "night1" / "night1_01.fit");
  {
    const PathForRun nothing((chain.drive().root() / "no_programs").string());
    run = chain.RunChain({frames[0]});
  }
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Has(run.output,
                  "funpack is not installed (Debian package libcfitsio-bin): install "
                  "it, or expand the frame and name the expanded file"))
      << run.output;
  for (const auto& entry : fs::directory_iterator(chain.drive().root() / "night1")) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

// A chain killed while funpack expands its frame takes funpack with it and
// leaves no frame under the frame's name, only the expansion's temporary
// files, which the next run's expansion removes before it measures the
// frame.
TEST(CompressedFrames, AChainKilledWhileExpandingLeavesNoFrameBehind) {
  if (!HaveFpack()) GTEST_SKIP() << "fpack and funpack (libcfitsio-bin) are not installed";
  ChainDrive chain;
  const auto frames =
      Compress(chain, chain.CopyNight(VELMORA_SAMPLE_NIGHT, "night1", {"night1_01"}), "night1");
  const fs::path night = chain.drive().root() / "night1";
  // A funpack that writes the start of a frame, notes its process and waits
  // to be ended.
  const fs::path tools = chain.drive().root() / "slow_tools";
  fs::create_directories(tools);
  {
    std::ofstream script(tools / "funpack");
    script << "#!/bin/sh\nprintf 'SIMPLE  =                    T'\n"
           << "echo $$ > '" << (night / "funpack.pid").string() << "'\nexec sleep 120\n";
  }
  fs::permissions(tools / "funpack", fs::perms::owner_all);
  pid_t pid = 0;
  {
    const PathForRun slow(tools.string() + ":" + std::getenv("PATH"));
    pid = chain.StartChain(frames, chain.drive().root() / "killed.log");
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!fs::exists(night / "funpack.pid") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(night / "funpack.pid")) << chain.drive().Read("killed.log");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  const pid_t funpack = std::stoi(chain.drive().Read("night1/funpack.pid"));
  // Ended: gone, or a zombie that nobody has reaped yet.
  auto runs = [](pid_t process) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
  };
  bool ended = false;
  for (int i = 0; i < 250 && !ended; ++i) {
    ended = !runs(funpack);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(ended) << "funpack runs on without its chain";
  EXPECT_FALSE(fs::exists(night / "night1_01.fit"));
  int left = 0;
  for (const auto& entry : fs::directory_iterator(night)) {
    if (entry.path().filename().string().rfind("night1_01.fit.tmp", 0) == 0) ++left;
  }
  EXPECT_GE(left, 1);

  fs::remove(night / "funpack.pid");
  const auto run = chain.RunChain(frames);
  EXPECT_EQ(run.status, 0) << run.output;
  for (const auto& entry : fs::directory_iterator(night)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

}  // namespace
