// A night measured on many threads runs the batch files of its frames side
// by side; what it leaves must be what a run of one frame after the other
// leaves: every file of the night folders and of the start folder (the
// reports in frame order, Spotwell's seeing test file, the logs, the
// settings), everything printed and the exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/chain/chain_drive.h"
#include "tests/common/threads_setting.h"

namespace fs = std::filesystem;
using velmora::testing::ChainDrive;
using velmora::testing::ThreadsSetting;

namespace {

// A run's folder of batch files is named after its time and process, which
// a failed step's report names.
std::string WithoutRunFolder(const std::string& text) {
  static const std::regex runFolder(R"(C:\\CODE\\runs\\[^\\]+\\)");
  return std::regex_replace(text, runFolder, "C:\\CODE\\runs\\(run)\\");
}

// Every file below the drive's root by its path there, but the programs
// installed as links; the output and exit status of the run beside them.
std::map<std::string, std::string> FilesOf(const ChainDrive& chain, const ChainDrive::Run& run) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(chain.drive().root())) {
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[fs::relative(entry.path(), chain.drive().root()).string()] =
        WithoutRunFolder(bytes.str());
  }
  files["(output)"] = WithoutRunFolder(run.output);
  files["(exit status)"] = std::to_string(run.status);
  return files;
}

// Spotwell as installed, but its second run on a frame that has a ".slow"
// file beside it starts two seconds late, and one with a ".held" file
// beside it waits for as long as the file is there: the batch files of
// later frames then reach their extractor, and write their seeing test
// file, before it.
void SlowSpotwellOnMarkedFrames(const ChainDrive& chain) {
  const fs::path spotwell = chain.code() / "Spotwell.exe";
  fs::remove(spotwell);
  std::ofstream(spotwell) << "#!/bin/sh\n"
                          << "case \"$1\" in *.cnt)\n"
                          << "  [ -f \"${1%.cnt}.slow\" ] && sleep 2\n"
                          << "  while [ -f \"${1%.cnt}.held\" ]; do sleep 0.05; done;;\n"
                          << "esac\n"
                          << "exec '" << VELMORA_SPOTWELL << "' \"$@\"\n";
  fs::permissions(spotwell, fs::perms::owner_all);
}

void MarkSlow(const ChainDrive& chain, const std::string& frame) {
  std::ofstream(chain.drive().root() / (frame + ".slow")).close();
}

// A night: its folders made on the drive, and the frames to name, in order.
using Night = std::function<std::vector<std::string>(const ChainDrive&)>;

std::map<std::string, std::string> AfterChain(const char* threads, const Night& night) {
  const ThreadsSetting setting(threads);
  ChainDrive chain;
  SlowSpotwellOnMarkedFrames(chain);
  const std::vector<std::string> frames = night(chain);
  const ChainDrive::Run run = chain.RunChain(frames, "chain.out");
  fs::remove(chain.drive().root() / "chain.out");
  return FilesOf(chain, run);
}

// The plate reduction of the frame cannot write its MPC file, so its batch
// file ends before the extractor.
void FailAtThePlateReduction(const ChainDrive& chain, const std::string& file) {
  const fs::path path = chain.drive().root() / file;
  std::ofstream(path) << "kept\r\n";
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// Frames that fail while they are prepared, between frames that are
// measured: one cut short, one whose object list cannot go on to a report,
// one without its catalogue list.
void FailWhilePrepared(const ChainDrive& chain) {
  const fs::path root = chain.drive().root();
  fs::resize_file(root / "night1/night1_02.fit", 100000);
  const std::string objects = chain.drive().Read("night1/night1_03.xy");
  std::ofstream(root / "night1/night1_03.xy", std::ios::binary)
      << std::regex_replace(objects, std::regex("VLM0001"), "       ");
  fs::remove(root / "other2/other2_01.gaia");
}

struct Case {
  const char* name;
  bool secondFolder;    // the frames of another night in C:\other2, named in turn with these
  const char* failing;  // the MPC file of a frame whose plate reduction fails, or nothing
  void (*spoil)(const ChainDrive&);  // makes frames fail before their batch run, or nothing
  bool namedAgain;     // the last frame named once more, a missing one, the first in capitals
  const char* status;  // of the run
  const char* summary;
};

const Case kCases[] = {
    {"four frames of one folder, the first the slowest", false, nullptr, nullptr, false, "0",
     "4 of 4 images measured\n"},
    {"a frame failing after a slow one", false, "night1/night1_02.mpc", nullptr, false, "1",
     "3 of 4 images measured; failed:\n"},
    {"frames of two folders in turn, one failing", true, "other2/other2_01.mpc", nullptr, false,
     "1", "images measured; failed:\n"},
    {"frames failing while prepared between measured ones", true, nullptr, FailWhilePrepared, false,
     "1", "3 of 6 images measured; failed:\n"},
    {"frames named twice: the later waits for the earlier's work files", false, nullptr, nullptr,
     true, "1", "6 of 7 images measured; failed:\n"},
};

// The files of `files` that `others` lacks, one to a line, for a failure's
// message: the files of the two runs are many and alike.
std::string OnlyInOne(const std::map<std::string, std::string>& files,
                      const std::map<std::string, std::string>& others, const std::string& run) {
  std::string lacking;
  for (const auto& entry : files) {
    if (others.count(entry.first) == 0) lacking += "only " + run + ": " + entry.first + "\n";
  }
  return lacking;
}

// The case's night on the drive, its first frame slow; the frames to name.
std::vector<std::string> NightOf(const ChainDrive& chain, const Case& c) {
  const std::vector<std::string> first = chain.CopyNight(VELMORA_SAMPLE_NIGHT, "night1");
  MarkSlow(chain, "night1/night1_01");
  std::vector<std::string> second;
  if (c.secondFolder) second = chain.CopyNight(VELMORA_OTHER_NIGHT_2, "other2");
  if (c.failing) FailAtThePlateReduction(chain, c.failing);
  if (c.spoil) c.spoil(chain);
  std::vector<std::string> frames;
  for (size_t i = 0; i < first.size() || i < second.size(); ++i) {
    if (i < first.size()) frames.push_back(first[i]);
    if (i < second.size()) frames.push_back(second[i]);
  }
  if (c.namedAgain) {
    frames.push_back(first.back());
    frames.push_back("C:\\night1\\none.fit");
    frames.push_back(std::regex_replace(first.front(), std::regex("night1_"), "NIGHT1_"));
  }
  return frames;
}

TEST(SideBySideNight, LeavesEveryFileAsAFrameAfterTheOther) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto night = [&c](const ChainDrive& chain) { return NightOf(chain, c); };
    const auto one = AfterChain("1", night), many = AfterChain("8", night);
    const std::string& output = one.at("(output)");
    EXPECT_EQ(one.at("(exit status)"), c.status) << output;
    EXPECT_NE(output.find(c.summary), std::string::npos) << output;
    ASSERT_GT(one.count("CODE/mpc.mpc"), 0u);
    EXPECT_GT(one.count("night1/seeing.test"), 0u);
    std::vector<std::string> names, otherNames;
    for (const auto& entry : one) names.push_back(entry.first);
    for (const auto& entry : many) otherNames.push_back(entry.first);
    ASSERT_EQ(names, otherNames) << OnlyInOne(one, many, "on 1 thread")
                                 << OnlyInOne(many, one, "on 8 threads") << "output on 1 thread:\n"
                                 << output << "\n---- on 8 threads:\n"
                                 << many.at("(output)");
    for (const auto& [name, bytes] : one) {
      EXPECT_TRUE(many.at(name) == bytes) << name << " differs:\n"
                                          << bytes << "\n---- on 8 threads:\n"
                                          << many.at(name);
    }
  }
}

// The report records of a file (none when it is not there).
size_t RecordsIn(const fs::path& report) {
  std::ifstream in(report);
  size_t records = 0;
  for (std::string line; std::getline(in, line);) records += line.size() > 1 ? 1 : 0;
  return records;
}

// The chain's programs (batch runner, Spotwell, line filter, plate
// reduction, extractor) running in the folder.
std::vector<std::string> ProgramsRunningIn(const fs::path& folder) {
  std::vector<std::string> running;
  for (const auto& process : fs::directory_iterator("/proc")) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    const fs::path cwd = fs::read_symlink(process.path() / "cwd", error);
    if (error || cwd != folder) continue;
    const fs::path program = fs::read_symlink(process.path() / "exe", error);
    if (error) continue;  // ended meanwhile, or a zombie
    for (const char* chainProgram :
         {VELMORA_BATCHRUN, VELMORA_SPOTWELL, VELMORA_PELLUCOR1, VELMORA_PELLUCOR2,
          VELMORA_GRIDFIX1, VELMORA_GRIDFIX2, VELMORA_GRIDFIX3}) {
      if (program == fs::weakly_canonical(chainProgram))
        running.push_back(pid + " " + program.string());
    }
  }
  return running;
}

// The sample night on 8 threads, on a drive of its own, for chains that
// are killed: the night made afresh for each run, and the reports.
struct NightToKill {
  ThreadsSetting threads{"8"};
  ChainDrive chain;
  fs::path night = chain.drive().root() / "night1";
  std::vector<fs::path> reports = {night / "mpc_local.mpc", night / "mpc_localx.mpc",
                                   chain.code() / "mpc.mpc"};

  // The night's frames, copied again, its reports gone.
  std::vector<std::string> Fresh() const {
    fs::remove_all(night);
    for (const fs::path& report : reports) fs::remove(report);
    return chain.CopyNight(VELMORA_SAMPLE_NIGHT, "night1");
  }
  // The programs of the run still going on in the night's folder after up
  // to a minute (a loaded machine under the sanitizers ends them slowly).
  std::vector<std::string> ProgramsLeft() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::vector<std::string> running = ProgramsRunningIn(night);
    while (!running.empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      running = ProgramsRunningIn(night);
    }
    return running;
  }
};

// A night on 8 threads whose chain is killed while one frame is held at
// its second Spotwell run and the batch files of the later frames wait for
// their turn at the extractor: no program of the run goes on, the reports
// hold the lines of the frames before the held one alone, and a new run
// gives the reports of a clean run.
TEST(SideBySideNight, AKilledNightLeavesNoProgramAndReportsInFrameOrder) {
  const NightToKill killable;
  const ChainDrive& chain = killable.chain;
  const fs::path& night = killable.night;
  SlowSpotwellOnMarkedFrames(chain);
  const auto freshNight = [&] { return killable.Fresh(); };
  const auto clean = chain.RunChain(freshNight());
  ASSERT_EQ(clean.status, 0) << clean.output;
  std::map<fs::path, std::string> cleanReports;
  for (const fs::path& report : killable.reports)
    cleanReports[report] = chain.drive().Read(fs::relative(report, chain.drive().root()).string());

  struct Kill {
    const char* heldFrame;
    size_t recordsLeft;  // the frames before the held one
    int signal;
  };
  for (const Kill& kill : {Kill{"night1_01", 0, SIGKILL}, Kill{"night1_02", 1, SIGTERM},
                           Kill{"night1_02", 1, SIGKILL}, Kill{"night1_01", 0, SIGTERM}}) {
    SCOPED_TRACE(std::string(kill.heldFrame) + " held, signal " + std::to_string(kill.signal));
    const std::vector<std::string> frames = freshNight();
    const fs::path held = night / (std::string(kill.heldFrame) + ".held");
    std::ofstream(held).close();
    const pid_t killed = chain.StartChain(frames, chain.drive().root() / "killed.out");
    ASSERT_GT(killed, 0);
    // The frames before the held one have reached the reports and the last
    // frame's plate reduction is done: its extractor, given time to start,
    // waits.
    bool waiting = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!waiting && std::chrono::steady_clock::now() < deadline) {
      waiting = fs::exists(night / "night1_04.mpc") &&
                RecordsIn(night / "mpc_local.mpc") >= kill.recordsLeft;
      if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(waiting);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(ProgramsRunningIn(night).empty());
    ::kill(killed, kill.signal);
    int status = 0;
    ::waitpid(killed, &status, 0);
    const std::vector<std::string> running = killable.ProgramsLeft();
    EXPECT_TRUE(running.empty()) << running.front();
    EXPECT_EQ(RecordsIn(night / "mpc_local.mpc"), kill.recordsLeft);
    EXPECT_EQ(RecordsIn(chain.code() / "mpc.mpc"), kill.recordsLeft);

    fs::remove(held);
    const auto again = chain.RunChain(frames, "again.out");
    EXPECT_EQ(again.status, 0) << again.output;
    for (const auto& [report, bytes] : cleanReports) {
      EXPECT_EQ(chain.drive().Read(fs::relative(report, chain.drive().root()).string()), bytes)
          << report;
    }
  }
}

// The lines of a file, none when it is not there.
std::vector<std::string> LinesOf(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A night on 8 threads, its frames prepared several at once, killed at any
// moment (while frames are read and matched, while batch files run or wait
// for their turn): no program of the run goes on, each report holds the
// first lines of the clean run's and no others, and a new run gives the
// clean run's reports.
TEST(SideBySideNight, ANightKilledAtAnyMomentLeavesNoProgramAndTheFirstFramesReports) {
  const NightToKill killable;
  const ChainDrive& chain = killable.chain;
  const auto clean = chain.RunChain(killable.Fresh());
  ASSERT_EQ(clean.status, 0) << clean.output;
  std::map<fs::path, std::vector<std::string>> cleanReports;
  for (const fs::path& report : killable.reports) cleanReports[report] = LinesOf(report);

  int signal = SIGKILL;
  for (const int delay : {0, 40, 120, 250, 500, 900, 1500}) {
    SCOPED_TRACE("killed after " + std::to_string(delay) + " ms by signal " +
                 std::to_string(signal));
    const std::vector<std::string> frames = killable.Fresh();
    const pid_t killed = chain.StartChain(frames, chain.drive().root() / "killed.out");
    ASSERT_GT(killed, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    ::kill(killed, signal);
    int status = 0;
    ::waitpid(killed, &status, 0);
    const std::vector<std::string> running = killable.ProgramsLeft();
    EXPECT_TRUE(running.empty()) << running.front();
    for (const auto& [report, lines] : cleanReports) {
      const std::vector<std::string> left = LinesOf(report);
      ASSERT_LE(left.size(), lines.size()) << report;
      EXPECT_TRUE(std::equal(left.begin(), left.end(), lines.begin())) << report;
    }
    const auto again = chain.RunChain(frames, "again.out");
    EXPECT_EQ(again.status, 0) << again.output;
    for (const auto& [report, lines] : cleanReports) EXPECT_EQ(LinesOf(report), lines) << report;
    signal = signal == SIGKILL ? SIGTERM : SIGKILL;
  }
}

}  // namespace
