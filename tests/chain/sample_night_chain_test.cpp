// The sample night measured end to end without a window: every frame's
// reported position of the moving object against the generator's truth.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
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
  if (!fs::exists(code / name)) fs::create_symlink(target, code / name);
}

// Copies a generated night to C:\<folder> of the drive, runs the headless
// chain on all its frames from C:\CODE and gives back the frames' names and
// the report's records (one per frame, 80 columns), the chain's log in log.
void RunNight(TempDrive& drive, const char* generated, const std::string& folder,
              std::vector<std::string>& frames, std::vector<std::string>& records,
              std::string& log) {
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
  ASSERT_GE(frames.size(), 2u);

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
  log = drive.Read("chain.log");
  ASSERT_TRUE(result.ok()) << log;

  // One report record per frame, with the settings' observatory code.
  std::ifstream report(night / "mpc_local.mpc", std::ios::binary);
  std::string line;
  while (std::getline(report, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    records.push_back(line);
  }
  ASSERT_EQ(records.size(), frames.size()) << log;
  for (const std::string& record : records) {
    ASSERT_EQ(record.size(), 80u) << record;
    EXPECT_EQ(record.substr(0, 7), "VLM0001");
    EXPECT_EQ(record.substr(77, 3), "130") << record;
  }
}

// Measures a night and compares every report record with the truth.
void MeasureNight(const char* generated, const std::string& folder) {
  TempDrive drive;
  std::vector<std::string> frames, records;
  std::string log;
  RunNight(drive, generated, folder, frames, records, log);
  if (::testing::Test::HasFatalFailure()) return;
  const fs::path night = drive.root() / folder;
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string& record = records[i];
    const Truth truth =
        ObjectTruth(night / (frames[i].substr(0, frames[i].size() - 4) + ".truth.csv"));
    const double dRa = (RaDegrees(record.substr(32, 11)) - truth.raDeg) *
                       std::cos(truth.decDeg * M_PI / 180) * 3600;
    const double dDec = (DecDegrees(record.substr(44, 11)) - truth.decDeg) * 3600;
    EXPECT_LT(std::hypot(dRa, dDec), 0.3) << record << "\n" << log;
  }
}

TEST(SampleNightChain, ReportedPositionsMatchTheTruth) {
  MeasureNight(VELMORA_SAMPLE_NIGHT, "night1");
}

// A camera that shows the field mirrored with north down: the reader's
// orientation must put the catalogue the right way round for matching.
TEST(SampleNightChain, MirroredNorthDownFieldMatchesAndReduces) {
  MeasureNight(VELMORA_MIRRORED_NIGHT, "mirrored");
}

// The object's position does not depend on where the header says the frame
// points: a 3.4-degree field whose header (and so the catalogue list's
// projection) is 45 minutes of arc off the true centre reports exactly what
// the same frames with a true pointing report.
TEST(SampleNightChain, HeaderPointingOffTheCentreChangesNothing) {
  TempDrive drive;
  std::vector<std::string> frames, off, onCentre;
  std::string offLog, onLog;
  RunNight(drive, VELMORA_WIDE_OFF_NIGHT, "off", frames, off, offLog);
  frames.clear();
  RunNight(drive, VELMORA_WIDE_TRUE_NIGHT, "true", frames, onCentre, onLog);
  EXPECT_EQ(off, onCentre) << offLog << "\n" << onLog;
}

}  // namespace
