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
#include "restricted_child.h"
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
// removes the frame, unless `keep` says to keep it beside, as fpack does
// when not told otherwise); the compressed frames' Windows paths.
std::vector<std::string> Compress(const ChainDrive& chain, const std::vector<std::string>& frames,
                                  const std::string& folder, bool keep = false) {
  std::vector<std::string> packed;
  for (const std::string& frame : frames) {
    const std::string name = frame.substr(frame.find_last_of('\\') + 1);
    velmora::platform::ProcessRequest request;
    request.program = "fpack";
    request.arguments = {(chain.drive().root() / folder / name).string()};
    if (!keep) request.arguments.insert(request.arguments.begin(), {"-D", "-Y"});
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

// Files of the night folder that are neither the user's nor the run's:
// temporary files left behind.
std::vector<std::string> TemporaryFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (Has(name, ".tmp")) names.push_back(name);
  }
  return names;
}

// A compressed frame cut short (a copy or a download that did not end) is
// never expanded: read from its standard input, funpack would give the
// missing rows one value and say nothing of it. Wherever the file ends, the
// image fails saying so, and nothing is left under the frame's name.
TEST(CompressedFrames, CutShortAreNeverMeasured) {
  if (!HaveFpack()) GTEST_SKIP() << "fpack and funpack (libcfitsio-bin) are not installed";
  ChainDrive chain;
  const auto frames =
      Compress(chain, chain.CopyNight(VELMORA_SAMPLE_NIGHT, "night1", {"night1_01"}), "night1");
  const fs::path night = chain.drive().root() / "night1";
  const std::string whole = chain.drive().Read("night1/night1_01.fit.fz");
  const std::string prefix = "C:\\night1\\night1_01.fit.fz: reading the image: ";
  const std::string cutShort = "C:\\night1\\night1_01.fit.fz is cut short: ";
  struct Case {
    std::size_t size;
    std::string says;  // after the prefix
  };
  const Case cases[] = {
      {whole.size() / 2, cutShort + "unit 2 (BINTABLE 'COMPRESSED_IMAGE') promises "},
      {whole.size() - 2880, cutShort + "unit 2 (BINTABLE 'COMPRESSED_IMAGE') promises "},
      {2880 + 1000,
       cutShort + "the file ends inside the header of its unit 2, before its END card"},
      {2880,
       "C:\\night1\\night1_01.fit.fz holds no image, only its primary header (cut short "
       "after it?); copy it again whole"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("cut to " + std::to_string(c.size) + " of " + std::to_string(whole.size()));
    chain.drive().Write("night1/night1_01.fit.fz", whole.substr(0, c.size));
    const auto run = chain.RunChain(frames);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run.output, prefix + c.says)) << run.output;
    EXPECT_TRUE(Has(run.output, "0 of 1 images measured")) << run.output;
    EXPECT_FALSE(fs::exists(night / "night1_01.fit"));
    EXPECT_EQ(TemporaryFiles(night), std::vector<std::string>{});
  }
  // Whole again, it is measured.
  chain.drive().Write("night1/night1_01.fit.fz", whole);
  const auto run = chain.RunChain(frames);
  EXPECT_EQ(run.status, 0) << run.output;
}

// An expansion the disk has no room for is removed, never put in place as
// the frame, and the image fails saying why; the disk has its room back.
// Tried on a small file system of its own where this machine lets the test
// make one, and past a file size limit, where a write fails as on a full
// disk.
TEST(CompressedFrames, AnExpansionWithoutRoomIsRemovedAndSaysWhy) {
  if (!HaveFpack()) GTEST_SKIP() << "fpack and funpack (libcfitsio-bin) are not installed";
  ChainDrive chain;
  const auto frames =
      Compress(chain, chain.CopyNight(VELMORA_SAMPLE_NIGHT, "packed", {"night1_01"}), "packed");
  const fs::path packed = chain.drive().root() / "packed";
  const fs::path night = chain.drive().root() / "night1";
  fs::create_directories(night);
  const std::uintmax_t compressed = fs::file_size(packed / "night1_01.fit.fz");
  const std::string frame = "C:\\night1\\night1_01.fit.fz";
  // What the night folder holds before the run; the run's outcome.
  const auto prepare = [&] {
    for (const auto& entry : fs::directory_iterator(packed)) {
      fs::copy_file(entry.path(), night / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
    }
  };
  const auto leftBehind = [&] {
    return fs::exists(night / "night1_01.fit") || !TemporaryFiles(night).empty();
  };
  const std::string written =
      "C:\\night1\\night1_01.fit.fz: reading the image: the expanded "
      "frame C:\\night1\\night1_01.fit cannot be written: ";
  const std::string removed = " bytes of it were written); what was written of it is removed";

  const auto limited = velmora::testing::RunWithFileSizeLimit(1 << 20, [&] {
    prepare();
    const auto run = chain.RunChain({frame});
    return run.status == 1 && !leftBehind();
  });
  ASSERT_TRUE(limited.has_value());
  std::string output = chain.drive().Read("chain.log");
  EXPECT_TRUE(*limited) << output;
  EXPECT_TRUE(Has(output, written +
                              "it is larger than this process may write, its file size limit "
                              "(1048576" +
                              removed))
      << output;

  fs::remove_all(night);
  fs::create_directories(night);
  std::uintmax_t freeAfter = 0, freeBefore = 0;
  const fs::path report = chain.drive().root() / "space.txt";
  const auto small = velmora::testing::RunOnSmallDisk(night, compressed + (256 << 10), [&] {
    prepare();
    freeBefore = fs::space(night).available;
    const auto run = chain.RunChain({frame});
    freeAfter = fs::space(night).available;
    std::ofstream(report) << freeBefore << " " << freeAfter;
    return run.status == 1 && !leftBehind();
  });
  if (!small) {
    GTEST_SKIP() << "no file system of a few bytes can be mounted here (no mount namespace for "
                    "this user): the full disk was tried through the file size limit alone";
  }
  output = chain.drive().Read("chain.log");
  EXPECT_TRUE(*small) << output;
  EXPECT_TRUE(Has(output, written + "the disk is full (")) << output;
  EXPECT_TRUE(Has(output, removed)) << output;
  std::istringstream(chain.drive().Read("space.txt")) >> freeBefore >> freeAfter;
  EXPECT_GE(freeAfter + 64 * 1024, freeBefore) << "the disk keeps its room";
}

// fpack keeps the frame it compresses unless told to remove it: a
// compressed frame beside its own original, which differs from its
// expansion only in the checksum cards funpack stamps, is measured as that
// frame, and the frame stays as it was.
TEST(CompressedFrames, BesideTheirOriginalAreMeasuredAsThatFrame) {
  if (!HaveFpack()) GTEST_SKIP() << "fpack and funpack (libcfitsio-bin) are not installed";
  std::string collected;
  {
    ChainDrive plain;
    const auto run = plain.RunChain(plain.CopyNight(VELMORA_SAMPLE_NIGHT, "night1", {"night1_01"}));
    ASSERT_EQ(run.status, 0) << run.output;
    collected = plain.drive().Read("CODE/mpc.mpc");
  }
  ChainDrive chain;
  const auto frames = Compress(
      chain, chain.CopyNight(VELMORA_SAMPLE_NIGHT, "night1", {"night1_01"}), "night1", true);
  const std::string original = chain.drive().Read("night1/night1_01.fit");
  const auto run = chain.RunChain(frames);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Has(run.output, "1 of 1 images measured")) << run.output;
  EXPECT_EQ(chain.drive().Read("night1/night1_01.fit"), original);
  EXPECT_EQ(chain.drive().Read("CODE/mpc.mpc"), collected);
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
