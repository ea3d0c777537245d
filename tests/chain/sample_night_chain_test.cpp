// The sample night measured end to end without a window: every frame's
// reported position of the moving object against the generator's truth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "tests/chain/chain_drive.h"

namespace fs = std::filesystem;

namespace {

struct Truth {
  double raDeg = 0, decDeg = 0;
};

// The report's date of the middle of the exposure from a frame's truth
// table: "yyyy mm dd.dddddd".
std::string DateTruth(const fs::path& csv) {
  std::ifstream in(csv);
  std::string line;
  const std::string key = "# middle_utc,";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    const std::string t = line.substr(key.size());  // yyyy-mm-ddThh:mm:ss.sss
    const double day =
        std::stod(t.substr(8, 2)) + (std::stod(t.substr(11, 2)) * 3600 +
                                     std::stod(t.substr(14, 2)) * 60 + std::stod(t.substr(17))) /
                                        86400;
    char text[32];
    std::snprintf(text, sizeof text, "%s %s %09.6f", t.substr(0, 4).c_str(), t.substr(5, 2).c_str(),
                  day);
    return text;
  }
  return "";
}

// The fields of the object's row of a frame's truth table: kind, name,
// number, x, y, RA and Dec in degrees ...
std::vector<std::string> ObjectRow(const fs::path& csv) {
  std::ifstream in(csv);
  std::string line;
  std::vector<std::string> fields;
  while (std::getline(in, line)) {
    if (line.rfind("object,", 0) != 0) continue;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, ',')) fields.push_back(field);
    break;
  }
  return fields;
}

// The object's true position at mid-exposure from a frame's truth table.
Truth ObjectTruth(const fs::path& csv) {
  const std::vector<std::string> fields = ObjectRow(csv);
  if (fields.size() < 7) return {};
  return {std::stod(fields[5]), std::stod(fields[6])};
}

// The object's true pixel at mid-exposure (0-based column and row).
std::pair<double, double> ObjectPixel(const fs::path& csv) {
  const std::vector<std::string> fields = ObjectRow(csv);
  if (fields.size() < 5) return {};
  return {std::stod(fields[3]), std::stod(fields[4])};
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

// The records of a report file, without their line ends.
std::vector<std::string> ReportRecords(const fs::path& file) {
  std::ifstream report(file, std::ios::binary);
  std::vector<std::string> records;
  std::string line;
  while (std::getline(report, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    records.push_back(line);
  }
  return records;
}

// How far a record's position lies from the truth, in arcseconds.
double ArcsecondsFromTruth(const std::string& record, const Truth& truth) {
  const double dRa =
      (RaDegrees(record.substr(32, 11)) - truth.raDeg) * std::cos(truth.decDeg * M_PI / 180) * 3600;
  const double dDec = (DecDegrees(record.substr(44, 11)) - truth.decDeg) * 3600;
  return std::hypot(dRa, dDec);
}

// Puts +inf into pixel (i, j) of a float frame.
void PutInfinity(const fs::path& frame, int i, int j) {
  std::fstream file(frame, std::ios::in | std::ios::out | std::ios::binary);
  std::string card(80, ' ');
  long long width = 0, cards = 0;
  while (file.read(card.data(), 80) && card.rfind("END ", 0) != 0) {
    if (card.rfind("NAXIS1 ", 0) == 0) width = std::stoll(card.substr(10, 20));
    ++cards;
  }
  const long long data = (cards * 80 / 2880 + 1) * 2880;
  file.seekp(data + 4 * (static_cast<long long>(j) * width + i));
  const char infinity[4] = {'\x7f', '\x80', 0, 0};  // big-endian
  file.write(infinity, 4);
}

// Copies a generated night to C:\<folder>, changes its frames with alter
// (when given), runs the headless chain on all its frames from C:\CODE and
// compares every report record with the truth. The night has at least
// `least` frames.
void MeasureNight(const char* generated, const std::string& folder,
                  const std::function<void(const fs::path& frame)>& alter = {}, size_t least = 3) {
  velmora::testing::ChainDrive chain;
  const std::vector<std::string> frames = chain.CopyNight(generated, folder);
  ASSERT_GE(frames.size(), least);
  if (alter) {
    for (const std::string& frame : frames)
      alter(chain.drive().root() / folder / frame.substr(frame.find_last_of('\\') + 1));
  }
  const auto run = chain.RunChain(frames);
  const std::string& log = run.output;
  ASSERT_EQ(run.status, 0) << log;
  EXPECT_NE(log.find(std::to_string(frames.size()) + " of " + std::to_string(frames.size()) +
                     " images measured\n"),
            std::string::npos)
      << log;

  // One report record per frame, with the settings' observatory code.
  const fs::path night = chain.drive().root() / folder;
  const std::vector<std::string> records = ReportRecords(night / "mpc_local.mpc");
  ASSERT_EQ(records.size(), frames.size()) << log;
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string& record = records[i];
    ASSERT_EQ(record.size(), 80u) << record;
    // A temporary designation, in the columns the report keeps for it.
    EXPECT_EQ(record.substr(0, 12), "     VLM0001") << record;
    EXPECT_EQ(record.substr(77, 3), "130") << record;
    // The same lines close the chain's own output.
    EXPECT_NE(log.find("\n" + record + "\n"), std::string::npos) << log;
    const std::string frame = frames[i].substr(frames[i].find_last_of('\\') + 1);
    const fs::path csv = night / (frame.substr(0, frame.size() - 4) + ".truth.csv");
    const Truth truth = ObjectTruth(csv);
    EXPECT_LT(ArcsecondsFromTruth(record, truth), 0.3) << record << "\n" << log;
    EXPECT_EQ(record.substr(15, 17), DateTruth(csv)) << record;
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

// Every star trailed by 200 pixels, as on frames tracked on a fast mover:
// they are the standards of each plate (none was measured, and no plate
// solved).
TEST(SampleNightChain, StarsTrailedByHundredsOfPixelsAreTheStandards) {
  MeasureNight(VELMORA_LONG_TRAILS_NIGHT, "trails");
}

// 300 stars trailed by 150 pixels: the faint trails break into pieces in
// the star mask, which outnumber the whole bright trails. The trails are
// the found stars and give the star match file its shape (the frames were
// refused, or matched with the catalogue shifted along the trails and
// measured tens of arcseconds off).
TEST(SampleNightChain, StarTrailsOutnumberedByTheirPiecesAreTheStandards) {
  MeasureNight(VELMORA_TRAILS_150_NIGHT, "trails150");
}

// 300 stars trailed by 100 pixels along the columns: the brightest star's
// trail and a few trails run into one another carry most of the brightest
// stars' light, but most of the brightest stars are whole trails, and they
// give the typical shape (both frames were refused as pieces of trails).
TEST(SampleNightChain, TrailsRunIntoOneAnotherLeaveTheWholeTrailsTheStandards) {
  MeasureNight(VELMORA_TRAILS_100_COLUMNS_NIGHT, "trails100", {}, 2);
}

// 300 stars trailed by 300 pixels. A second run reads the first run's mean
// shape on every line that run put back unmeasured; on the second frame
// those copies were most of its lines, the trail statistics had no spread
// left, and the second run set aside 32 bright trails a pixel or two from
// that length as too long or short: with those set aside for their ends,
// too few standards were left for the plate.
TEST(SampleNightChain, TrailsAPixelFromTheMeanLengthAreStandards) {
  MeasureNight(VELMORA_TRAILS_300_NIGHT, "trails300", {}, 2);
}

// Trails of 500 pixels on a 1024 x 1024 frame of 300 stars cross one
// another, and too few are found whole: every frame is refused, and the
// reason names the trails and what takes them.
TEST(SampleNightChain, CrossingStarTrailsAreRefusedNamingThem) {
  velmora::testing::ChainDrive chain;
  const std::vector<std::string> frames =
      chain.CopyNight(VELMORA_CROSSING_TRAILS_NIGHT, "crossing");
  ASSERT_GE(frames.size(), 3u);
  const auto run = chain.RunChain(frames);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("0 of " + std::to_string(frames.size()) + " images measured"),
            std::string::npos)
      << run.output;
  for (const std::string& frame : frames) {
    const std::string name = frame.substr(frame.find_last_of('\\') + 1);
    const size_t at = run.output.rfind(name + ": catalogue matching: ");
    ASSERT_NE(at, std::string::npos) << run.output;
    const std::string reason = run.output.substr(at, run.output.find('\n', at) - at);
    EXPECT_NE(reason.find("are pieces of the star trails of about 500 pixels at +30.0 degrees"),
              std::string::npos)
        << reason;
    EXPECT_NE(reason.find("by hand in Matching"), std::string::npos) << reason;
  }
  EXPECT_TRUE(ReportRecords(chain.drive().root() / "crossing" / "mpc_local.mpc").empty());
}

// A pixel of +inf beside the object in every float frame (a flat field with
// a zero pixel makes them): it is a bad pixel, and the object is measured
// where it is (the centroid step stopped on it).
TEST(SampleNightChain, AnInfinitePixelBesideTheObjectLeavesItsPositionRight) {
  MeasureNight(VELMORA_FLOAT_NIGHT, "floats", [](const fs::path& frame) {
    fs::path csv = frame;
    csv.replace_extension(".truth.csv");
    const auto [x, y] = ObjectPixel(csv);
    PutInfinity(frame, static_cast<int>(std::lround(x)) + 3, static_cast<int>(std::lround(y)) + 1);
  });
}

// Exposures that start at 22:30:07.37 and last 60.4 s: the report's date
// keeps the hundredths of the start and the tenths of the exposure (both
// were dropped: 22:30:07.3 and 60 s).
TEST(SampleNightChain, TheReportsDateKeepsTheHundredthsOfTheStart) {
  MeasureNight(VELMORA_HUNDREDTHS_NIGHT, "hundredths");
}

// The report's records of a night measured in C:\<folder>.
std::vector<std::string> MeasuredRecords(velmora::testing::ChainDrive& chain, const char* generated,
                                         const std::string& folder) {
  const std::vector<std::string> frames = chain.CopyNight(generated, folder);
  const auto run = chain.RunChain(frames);
  EXPECT_EQ(run.status, 0) << run.output;
  const std::vector<std::string> records =
      ReportRecords(chain.drive().root() / folder / "mpc_local.mpc");
  EXPECT_EQ(records.size(), frames.size()) << run.output;
  return records;
}

// The object's position does not depend on where the header says the frame
// points: a 3.4-degree field whose header (and so the catalogue list's
// projection) is 45 minutes of arc off the true centre reports exactly what
// the same frames with a true pointing report.
TEST(SampleNightChain, HeaderPointingOffTheCentreChangesNothing) {
  velmora::testing::ChainDrive chain;
  const std::vector<std::string> off = MeasuredRecords(chain, VELMORA_WIDE_OFF_NIGHT, "off");
  const std::vector<std::string> onCentre = MeasuredRecords(chain, VELMORA_WIDE_TRUE_NIGHT, "true");
  ASSERT_FALSE(off.empty());
  EXPECT_EQ(off, onCentre);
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

// The files the chain leaves in C:\night1 and its output, when it runs on
// `threads` threads over the sample night's frames as `arguments` names
// them (from the sorted frame paths), after `prepare` changed the night.
std::map<std::string, std::string> NightAfterChain(
    const char* threads,
    const std::function<std::vector<std::string>(const std::vector<std::string>&)>& arguments,
    const std::function<void(const fs::path&)>& prepare = {}) {
  std::string saved;
  const bool hadSetting = std::getenv("VELMORA_THREADS") != nullptr;
  if (hadSetting) saved = std::getenv("VELMORA_THREADS");
  setenv("VELMORA_THREADS", threads, 1);
  velmora::testing::ChainDrive chain;
  const std::vector<std::string> frames = chain.CopyNight(VELMORA_SAMPLE_NIGHT, "night1");
  if (prepare) prepare(chain.drive().root() / "night1");
  const auto run = chain.RunChain(arguments(frames));
  if (hadSetting)
    setenv("VELMORA_THREADS", saved.c_str(), 1);
  else
    unsetenv("VELMORA_THREADS");
  std::map<std::string, std::string> files = FilesOf(chain.drive().root() / "night1");
  files["chain.log"] = run.output;
  files["status"] = std::to_string(run.status);
  return files;
}

void ExpectSameFiles(const std::map<std::string, std::string>& one,
                     const std::map<std::string, std::string>& other) {
  ASSERT_EQ(one.size(), other.size());
  for (const auto& [name, bytes] : one) {
    ASSERT_EQ(other.count(name), 1u) << name;
    EXPECT_TRUE(other.at(name) == bytes) << name << " differs:\n"
                                         << bytes << "\n----\n"
                                         << other.at(name);
  }
}

// Spotwell measures on every core, and with more than one thread the chain
// opens and matches the next frame while the batch file of the one before
// runs; the results must not depend on either: every file the chain leaves,
// logs included, and all it prints are the same with 1 and with 8 threads.
TEST(SampleNightChain, SameFilesWithOneAndWithEightThreads) {
  const auto all = [](const std::vector<std::string>& frames) { return frames; };
  const auto one = NightAfterChain("1", all), eight = NightAfterChain("8", all);
  ASSERT_GT(one.count("night1_01.ast"), 0u);
  EXPECT_EQ(one.at("status"), "0") << one.at("chain.log");
  ExpectSameFiles(one, eight);
}

// The same with a frame named twice (its second run waits for the first
// one's batch file, never for itself), a name that opens nothing (its
// message comes in its place) and a frame without its catalogue list in
// between good ones.
TEST(SampleNightChain, FailuresAndRepeatsPrintInImageOrderOnEveryThreadCount) {
  const auto mixed = [](const std::vector<std::string>& frames) {
    return std::vector<std::string>{frames[0], frames[1], frames[1], "C:\\night1\\none.fit",
                                    frames[2], frames[3]};
  };
  const auto noList = [](const fs::path& night) { fs::remove(night / "night1_03.gaia"); };
  const auto one = NightAfterChain("1", mixed, noList), eight = NightAfterChain("8", mixed, noList);
  const std::string& output = one.at("chain.log");
  EXPECT_EQ(one.at("status"), "1") << output;
  EXPECT_NE(output.find("4 of 6 images measured; failed:"), std::string::npos) << output;
  EXPECT_EQ(output.find("waiting for another run"), std::string::npos) << output;
  ExpectSameFiles(one, eight);
}

// The report records that follow "MPC lines of this run:" in a chain's
// output.
std::vector<std::string> LinesOfThisRun(const std::string& output) {
  std::vector<std::string> lines;
  const size_t start = output.find("MPC lines of this run:\n");
  if (start == std::string::npos) return lines;
  std::istringstream in(output.substr(start + 23));
  std::string line;
  while (std::getline(in, line) && !line.empty()) lines.push_back(line);
  return lines;
}

struct Night {
  const char* generated;
  const char* prefix;  // of its files' names, replaced by "night1"
};

// Chains at once, one per night, each night copied under the sample night's
// frame names into a folder of its own; the first frame of the night in
// `broken` has no catalogue list. Every chain must report exactly its own
// night's lines, each where its own truth puts the object, with its own
// status.
void RunChainsAtOnce(const std::vector<Night>& nights, size_t broken) {
  velmora::testing::ChainDrive chain;
  std::vector<std::vector<std::string>> frames;
  for (size_t i = 0; i < nights.size(); ++i) {
    frames.push_back(chain.CopyNight(nights[i].generated, "n" + std::to_string(i), {},
                                     {nights[i].prefix, "night1"}));
  }
  fs::remove(chain.drive().root() / ("n" + std::to_string(broken)) / "night1_01.gaia");
  std::vector<velmora::testing::ChainDrive::Run> runs(nights.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < nights.size(); ++i) {
    threads.emplace_back(
        [&, i] { runs[i] = chain.RunChain(frames[i], "chain" + std::to_string(i) + ".log"); });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < nights.size(); ++i) {
    SCOPED_TRACE("night " + std::to_string(i));
    const std::string& output = runs[i].output;
    const size_t measured = frames[i].size() - (i == broken ? 1 : 0);
    EXPECT_EQ(runs[i].status, i == broken ? 1 : 0) << output;
    EXPECT_NE(output.find(std::to_string(measured) + " of " + std::to_string(frames[i].size()) +
                          " images measured"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("FAILED") != std::string::npos, i == broken) << output;
    const fs::path folder = chain.drive().root() / ("n" + std::to_string(i));
    const std::vector<std::string> records = ReportRecords(folder / "mpc_local.mpc");
    EXPECT_EQ(LinesOfThisRun(output), records) << output;
    ASSERT_EQ(records.size(), measured) << output;
    for (const std::string& record : records) {
      // The frame of this record: the one whose truth lies nearest.
      double nearest = 1e9;
      for (const std::string& frame : frames[i]) {
        const std::string name = frame.substr(frame.find_last_of('\\') + 1);
        const Truth truth = ObjectTruth(folder / (name.substr(0, name.size() - 4) + ".truth.csv"));
        nearest = std::min(nearest, ArcsecondsFromTruth(record, truth));
      }
      EXPECT_LT(nearest, 1.0) << record << "\n" << output;
    }
  }
}

TEST(ChainsAtOnce, TwoChainsOverSameNamedNightsEachReportTheirOwn) {
  RunChainsAtOnce({{VELMORA_SAMPLE_NIGHT, "night1"}, {VELMORA_OTHER_NIGHT_2, "other2"}}, 1);
}

TEST(ChainsAtOnce, FourChainsOverSameNamedNightsEachReportTheirOwn) {
  RunChainsAtOnce({{VELMORA_OTHER_NIGHT_2, "other2"},
                   {VELMORA_SAMPLE_NIGHT, "night1"},
                   {VELMORA_OTHER_NIGHT_3, "other3"},
                   {VELMORA_OTHER_NIGHT_4, "other4"}},
                  2);
}

}  // namespace
