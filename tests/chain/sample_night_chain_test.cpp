// The sample night measured end to end without a window: every frame's
// reported position of the moving object against the generator's truth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/process.h"
#include "temp_drive.h"

namespace fs = std::filesystem;
using velmora::testing::TempDrive;

namespace {

struct Truth {
  double raDeg = 0, decDeg = 0;
};

// The object's true position at mid-exposure from a frame's truth table.
Truth ObjectTruth(const fs::path& csv) {
  std::ifstream in(csv);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("object,", 0) != 0) continue;
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, ',')) fields.push_back(field);
    return {std::stod(fields[5]), std::stod(fields[6])};
  }
  return {};
}

double RaDegrees(const std::string& text) {  // "hh mm ss.ss"
  return (std::stod(text.substr(0, 2)) + std::stod(text.substr(3, 2)) / 60 +
          std::stod(text.substr(6)) / 3600) *
         15;
}

double DecDegrees(const std::string& text) {  // "sdd mm ss.s"
  double value = std::stod(text.substr(1, 2)) + std::stod(text.substr(4, 2)) / 60 +
                 std::stod(text.substr(7)) / 3600;
  return text[0] == '-' ? -value : value;
}

void Install(const fs::path& code, const char* target, const char* name) {
  fs::create_symlink(target, code / name);
}

// Copies a generated night to C:\<folder> and runs the headless chain on all
// its frames from C:\CODE; the chain's output is left in C:\chain.log.
void RunChain(const TempDrive& drive, const char* generated, const std::string& folder,
              std::vector<std::string>& frames) {
  const fs::path code = drive.root() / "CODE";
  fs::create_directories(code);
  Install(code, VELMORA_SPOTWELL, "Spotwell.exe");
  Install(code, VELMORA_GRIDFIX1, "Gridfix1.exe");
  Install(code, VELMORA_GRIDFIX2, "Gridfix2.exe");
  Install(code, VELMORA_GRIDFIX3, "Gridfix3.exe");
  Install(code, VELMORA_PELLUCOR1, "pellucor1.dll");
  Install(code, VELMORA_PELLUCOR2, "pellucor2.dll");
  Install(code, VELMORA_BATCHRUN, "batchrun");
  const fs::path night = drive.root() / folder;
  fs::copy(generated, night, fs::copy_options::recursive);
  for (const auto& entry : fs::directory_iterator(night)) {
    if (entry.path().extension() == ".fit") frames.push_back(entry.path().filename().string());
  }
  std::sort(frames.begin(), frames.end());
  ASSERT_GE(frames.size(), 3u);

  // The desktop program's start folder is where its settings live; started
  // in C:\CODE its default program paths name the installed programs.
  fs::current_path(code);
  velmora::platform::ProcessRequest request;
  request.program = VELMORA_CHAIN;
  for (const std::string& frame : frames)
    request.arguments.push_back("C:\\" + folder + "\\" + frame);
  request.standardOutput = "C:\\chain.log";
  request.errorToOutput = true;
  const auto result = velmora::platform::RunProcess(request);
  ASSERT_TRUE(result.ok()) << drive.Read("chain.log");
}

// Runs the chain on a generated night and compares every report record with
// the truth.
void MeasureNight(const char* generated, const std::string& folder) {
  TempDrive drive;
  std::vector<std::string> frames;
  RunChain(drive, generated, folder, frames);
  if (::testing::Test::HasFatalFailure()) return;
  const fs::path night = drive.root() / folder;
  const std::string log = drive.Read("chain.log");

  // One report record per frame, with the settings' observatory code.
  std::ifstream report(night / "mpc_local.mpc", std::ios::binary);
  std::vector<std::string> records;
  std::string line;
  while (std::getline(report, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    records.push_back(line);
  }
  ASSERT_EQ(records.size(), frames.size()) << log;
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string& record = records[i];
    ASSERT_EQ(record.size(), 80u) << record;
    EXPECT_EQ(record.substr(0, 7), "VLM0001");
    EXPECT_EQ(record.substr(77, 3), "130") << record;
    const Truth truth =
        ObjectTruth(night / (frames[i].substr(0, frames[i].size() - 4) + ".truth.csv"));
    const double dRa = (RaDegrees(record.substr(32, 11)) - truth.raDeg) *
                       std::cos(truth.decDeg * M_PI / 180) * 3600;
    const double dDec = (DecDegrees(record.substr(44, 11)) - truth.decDeg) * 3600;
    EXPECT_LT(std::hypot(dRa, dDec), 0.3) << record << "\n" << log;
  }
}

// Every file of a folder, by name.
std::map<std::string, std::string> FilesOf(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[entry.path().filename().string()] = bytes.str();
  }
  return files;
}

TEST(SampleNightChain, ReportedPositionsMatchTheTruth) {
  MeasureNight(VELMORA_SAMPLE_NIGHT, "night1");
}

// A camera that shows the field mirrored with north down: the reader's
// orientation must put the catalogue the right way round for matching.
TEST(SampleNightChain, MirroredNorthDownFieldMatchesAndReduces) {
  MeasureNight(VELMORA_MIRRORED_NIGHT, "mirrored");
}

// Spotwell measures on every core; its results must not depend on how many
// there are: every file the chain leaves, logs included, is the same with 1
// and with 8 threads.
TEST(SampleNightChain, SameFilesWithOneAndWithEightThreads) {
  std::map<std::string, std::string> results[2];
  const char* const threads[2] = {"1", "8"};
  std::string saved;
  const bool hadSetting = std::getenv("VELMORA_THREADS") != nullptr;
  if (hadSetting) saved = std::getenv("VELMORA_THREADS");
  for (int run = 0; run < 2; ++run) {
    setenv("VELMORA_THREADS", threads[run], 1);
    TempDrive drive;
    std::vector<std::string> frames;
    RunChain(drive, VELMORA_SAMPLE_NIGHT, "night1", frames);
    results[run] = FilesOf(drive.root() / "night1");
    results[run]["chain.log"] = drive.Read("chain.log");
  }
  if (hadSetting)
    setenv("VELMORA_THREADS", saved.c_str(), 1);
  else
    unsetenv("VELMORA_THREADS");
  ASSERT_GT(results[0].count("night1_01.ast"), 0u);
  ASSERT_EQ(results[0].size(), results[1].size());
  for (const auto& [name, bytes] : results[0]) {
    ASSERT_EQ(results[1].count(name), 1u) << name;
    EXPECT_TRUE(results[1][name] == bytes) << name << " differs";
  }
}

}  // namespace
