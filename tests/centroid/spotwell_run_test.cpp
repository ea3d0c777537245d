// Whole runs of the program on synthetic images: both runs with objects,
// stars at the edges, a trailed object, a saturated star and a dead pixel.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "centroid/columns.h"
#include "centroid/run_state.h"
#include "centroid/setup_input.h"
#include "fixtures.h"
#include "special_files.h"
#include "temp_drive.h"
#include "tests/common/threads_setting.h"

namespace velmora::spotwell {
namespace {

using namespace testing;

const std::string kSetup = SetupText(40, 1);

constexpr int kW = 120, kH = 100;

struct Field {
  std::vector<SynthStar> stars;  // catalogue stars first, then the objects
  int ncatalogue;
};

Field MakeField() {
  Field f;
  f.stars = {
      {30.3, 40.7, 40000, 1.2},     {60.6, 25.2, 15000, 1.2}, {45.1, 70.4, 60000, 1.2},
      {90.2, 60.8, 8000, 1.2},      {75.5, 85.3, 25000, 1.2}, {15.4, 15.6, 20000, 1.2},
      {3.0, 50.0, 30000, 1.2},       // left edge
      {kW - 3.0, 40.0, 30000, 1.2},  // right edge
      {60.0, 3.0, 30000, 1.2},       // bottom edge
      {80.0, kH - 3.0, 30000, 1.2},  // top edge
      {100.3, 20.4, 400000, 1.2},    // saturated
  };
  f.ncatalogue = static_cast<int>(f.stars.size());
  f.stars.push_back({50.4, 50.3, 20000, 1.2});             // object 1
  f.stars.push_back({20.0, 80.0, 60000, 1.2, 8.0, 30.0});  // object 2, trailed
  f.stars.push_back({95.5, 40.5, 15000, 1.2});             // object 3
  return f;
}

// Writes the image, star match file, object list and setup into the drive.
void Prepare(const velmora::testing::TempDrive& drive) {
  Field f = MakeField();
  SynthImage im = MakeSynthImage(kW, kH, 1000, f.stars, 2.0, 11);
  for (double& v : im.pixels) v = std::min(v, 65535.0) - 32768.0;  // unsigned 16-bit
  // A dead pixel inside the aperture of star 1.
  im.pixels[static_cast<size_t>(41) * kW + 31] = -32768.0;
  drive.Write("m1.fit",
              FitsBytes(16, kW, kH, im.pixels, {Card("BZERO", "32768"), Card("GAIN", "2.0")}));
  std::string shf = "m1.fit\r\nExposure 2026-12-13 header line\r\n";
  for (int n = 0; n < f.ncatalogue; ++n) {
    const SynthStar& s = f.stars[n];
    shf += StarMatchLine(CataloguePrefix(std::to_string(500000000001LL + n), 3, 10 + n, 1.5, '-',
                                         12, 30, 1.0, n + 1),
                         s.x + 0.35, s.y - 0.25, 0, 2.4, 0) +
           "\r\n";
  }
  drive.Write("m1.shf", shf);
  drive.Write("m1.xy",
              "\"Object One\"    50.40    50.30  0.0  0.0  0.0 \r\n"
              "\"Trail Two\"     20.00    80.00  8.0  2.4  30.0 \r\n"
              "\"Object Three\"  95.50    40.50  0.0  0.0  0.0 \r\n");
  drive.Write("CODE/centroid.setup", kSetup);
}

std::vector<std::string> LinesOf(const std::string& text) { return SplitRecords(text); }

TEST(SpotwellRun, FirstAndSecondRunOnOneImage) {
  velmora::testing::TempDrive drive;
  Prepare(drive);
  RunOutput first = RunSpotwellInProcess({"m1.shf"});
  ASSERT_EQ(first.status, 0) << first.err;
  const Field f = MakeField();

  const std::vector<std::string> cnt = LinesOf(drive.Read("m1.cnt"));
  ASSERT_GE(cnt.size(), 3u);
  EXPECT_EQ(cnt[0], "m1.fit");
  EXPECT_EQ(cnt[1], "Exposure 2026-12-13 header line");
  for (const std::string& l : cnt) {
    EXPECT_LE(l.size(), 147u);
    EXPECT_TRUE(l.empty() || l.back() != ' ');
    EXPECT_NE(Columns(l, 15, 20), "reject");
  }
  // Catalogue stars: measured near the truth, including the four edge
  // stars (aperture shrunk to 3.0) and the saturated one.
  for (int n = 0; n < f.ncatalogue; ++n) {
    const std::string id = std::to_string(500000000001LL + n);
    const std::string* l = FindLine(cnt, id);
    ASSERT_NE(l, nullptr) << "star " << n << " missing from the result file";
    EXPECT_EQ(l->size(), 147u);
    EXPECT_NEAR(*ReadReal(*l, 53, 61), f.stars[n].x, 0.1) << *l;
    EXPECT_NEAR(*ReadReal(*l, 62, 70), f.stars[n].y, 0.1) << *l;
    EXPECT_NEAR(*ReadReal(*l, 111, 118), 1000, 5) << *l;  // sky
    EXPECT_GT(*ReadReal(*l, 124, 131), 10) << *l;         // SNR
    const double sx = *ReadReal(*l, 132, 139);
    EXPECT_GE(sx, 0.01) << *l;
    EXPECT_LE(sx, 0.2) << *l;
    if (n >= 6 && n <= 9) {
      // Shrunk to the distance from the edge, and accepted at every edge.
      EXPECT_LT(*ReadReal(*l, 119, 123), 3.5) << *l;
    }
  }
  // The dead pixel is a low pixel of star 1: counted in columns 13-14 and
  // listed in the bad pixel list.
  EXPECT_EQ(Columns(*FindLine(cnt, "500000000001"), 13, 14), " 1");
  EXPECT_NE(drive.Read("m1.bp").find("   31   41\r\n"), std::string::npos) << drive.Read("m1.bp");

  // The first object at 21 apertures, measured with the base aperture
  // written in columns 120-123; the other objects at seven apertures each.
  int measured = 0, variants = 0;
  float baseaper = 0;
  for (const std::string& l : cnt) {
    if (l.rfind("Object One", 0) == 0 && l.size() == 147) {
      ++measured;
      baseaper = static_cast<float>(*ReadReal(l, 120, 123));
      EXPECT_NEAR(*ReadReal(l, 53, 61), 50.4, 0.1) << l;
    }
    if (l.rfind("Trail Two", 0) == 0 || l.rfind("Object Three", 0) == 0) {
      ++variants;
      EXPECT_EQ(l.size(), 123u);
    }
  }
  EXPECT_EQ(measured, 21);
  EXPECT_EQ(variants, 14);
  EXPECT_GE(baseaper, 2.0f);
  EXPECT_EQ(cnt.back(), FormatObjectLine({"Object Three", 95.5f, 40.5f, 0, 0, 0}, baseaper + 0.3f));

  // The log: one 206-character line per input line, line 1 included.
  const std::vector<std::string> log = LinesOf(drive.Read("m1.cnt.log"));
  ASSERT_EQ(log.size(), 2u + f.ncatalogue + 21u);
  for (const std::string& l : log) EXPECT_EQ(l.size(), 206u);
  EXPECT_EQ(log[0].substr(197), "    0.000");
  EXPECT_NE(log[2][147 + 49], ' ');  // finished by pass 50

  const std::string stats = drive.Read("m1.stats");
  EXPECT_EQ(LinesOf(stats).size(), 3u);
  EXPECT_NE(stats.find(" width\r\n"), std::string::npos);
  const size_t at = first.err.find("Seeing estimate      is ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NEAR(*ParseReal(first.err.substr(at + 24, 6)), 2.4, 0.05) << first.err.substr(at);

  // Second run on the result file.
  RunOutput second = RunSpotwellInProcess({"m1.cnt"});
  ASSERT_EQ(second.status, 0) << second.err;
  const std::vector<std::string> ast = LinesOf(drive.Read("m1.ast"));
  ASSERT_FALSE(ast.empty());
  EXPECT_EQ(ast[0], "Exposure 2026-12-13 header line");
  EXPECT_EQ(drive.Read("m1.shf").find("Trail Two"), std::string::npos);
  const std::string* trail = FindLine(ast, "Trail Two");
  ASSERT_NE(trail, nullptr) << drive.Read("m1.ast");
  EXPECT_EQ(trail->size(), 147u);
  EXPECT_NEAR(*ReadReal(*trail, 53, 61), 20.0, 0.3) << *trail;
  EXPECT_NEAR(*ReadReal(*trail, 62, 70), 80.0, 0.3) << *trail;
  EXPECT_NEAR(*ReadReal(*trail, 82, 88), 8.0, 1.5) << *trail;
  const std::string* three = FindLine(ast, "Object Three");
  ASSERT_NE(three, nullptr);
  EXPECT_NEAR(*ReadReal(*three, 53, 61), 95.5, 0.1) << *three;
  EXPECT_EQ(LinesOf(drive.Read("m1.ast.log")).size(), cnt.size());
}

// Both runs, and everything they print and leave on the drive.
std::vector<std::string> RunBoth(int threads, bool verbose,
                                 std::size_t whole_frame_bytes = kWholeFrameBytes) {
  velmora::testing::ThreadsSetting setting(std::to_string(threads).c_str());
  velmora::testing::TempDrive drive;
  Prepare(drive);
  if (verbose) {
    std::string setup = kSetup;
    setup.replace(0, 7, ".TRUE. ");
    drive.Write("CODE/centroid.setup", setup);
  }
  RunOutput first = RunSpotwellInProcess({"m1.shf"}, whole_frame_bytes);
  const std::string seeing = drive.Read("seeing.test");
  RunOutput second = RunSpotwellInProcess({"m1.cnt"}, whole_frame_bytes);
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(second.status, 0);
  return {first.out,
          first.err,
          second.out,
          second.err,
          drive.Read("m1.shf"),
          drive.Read("m1.cnt"),
          drive.Read("m1.cnt.log"),
          drive.Read("m1.ast"),
          drive.Read("m1.ast.log"),
          drive.Read("m1.bp"),
          drive.Read("m1.stats"),
          seeing,
          drive.Read("seeing.test")};
}

TEST(SpotwellRun, RepeatsBitForBitOnAnyNumberOfThreads) {
  for (bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "verbose" : "quiet");
    const std::vector<std::string> one = RunBoth(1, verbose);
    ASSERT_FALSE(one[5].empty());
    EXPECT_EQ(one, RunBoth(1, verbose));
    for (int threads : {3, 8}) {
      const std::vector<std::string> many = RunBoth(threads, verbose);
      ASSERT_EQ(many.size(), one.size());
      for (size_t k = 0; k < one.size(); ++k)
        EXPECT_EQ(many[k], one[k]) << "output " << k << " with " << threads << " threads";
    }
  }
}

// A frame too large to be held whole is read by rows, its lines measured
// from the first row to the last: every output is the same as when the
// frame is held whole, progress and diagnostics in the same order, on any
// number of threads.
TEST(SpotwellRun, AFrameReadByRowsMeasuresAsOneHeldWhole) {
  for (bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "verbose" : "quiet");
    const std::vector<std::string> whole = RunBoth(1, verbose);
    ASSERT_FALSE(whole[5].empty());
    for (int threads : {1, 3, 8}) {
      const std::vector<std::string> by_rows = RunBoth(threads, verbose, 0);
      ASSERT_EQ(by_rows.size(), whole.size());
      for (size_t k = 0; k < whole.size(); ++k)
        EXPECT_EQ(by_rows[k], whole[k]) << "output " << k << " with " << threads << " threads";
    }
  }
}

// A quiet turn at the place of the line's previous turn takes that turn's
// sky and aperture again; a verbose one finds them anew to show them. The
// two must measure alike: only standard error (the diagnostics) differs.
TEST(SpotwellRun, QuietAndVerboseRunsMeasureAlike) {
  const std::vector<std::string> quiet = RunBoth(1, false), verbose = RunBoth(1, true);
  ASSERT_EQ(quiet.size(), verbose.size());
  for (size_t k : {size_t{0}, size_t{2}})
    EXPECT_EQ(quiet[k], verbose[k]) << "standard output " << k;
  for (size_t k = 4; k < quiet.size(); ++k) EXPECT_EQ(quiet[k], verbose[k]) << "output " << k;
  EXPECT_NE(quiet[1], verbose[1]);
}

TEST(SpotwellRun, MovedLinesGoBackAndRejectedLinesStayInTheLog) {
  velmora::testing::TempDrive drive;
  SynthImage im = MakeSynthImage(
      60, 60, 1000, {{20.2, 20.3, 30000, 1.2}, {40.4, 40.1, 30000, 1.2}, {20, 45, 30000, 1.2}}, 2.0,
      2);
  drive.Write("m1.fit", FitsBytes(-32, 60, 60, im.pixels, {Card("GAIN", "2.0")}));
  std::string shf = "m1.fit\r\n";
  shf += StarMatchLine(CataloguePrefix("600000000001", 1, 2, 3.0, '+', 4, 5, 6.0, 1), 20.2, 20.3, 0,
                       2.4) +
         "\r\n";
  shf += StarMatchLine(CataloguePrefix("600000000002", 1, 3, 3.0, '+', 4, 5, 6.0, 2), 40.4, 40.1, 0,
                       2.4) +
         "\r\n";
  // Given 5 pixels off with radius 3: the fit moves onto the star.
  std::string moved =
      StarMatchLine(CataloguePrefix("600000000003", 1, 4, 3.0, '+', 4, 5, 6.0, 3), 20, 50, 0, 2.4);
  OverwriteColumns(moved, 119, 123, "  3.0");
  shf += moved + "\r\n";
  // Far outside the image: rejected.
  shf += StarMatchLine(CataloguePrefix("600000000004", 1, 5, 3.0, '+', 4, 5, 6.0, 4), 500, 20, 0,
                       2.4) +
         "\r\n";
  drive.Write("m1.shf", shf);
  RunOutput r = RunSpotwellInProcess({"m1.shf"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> cnt = LinesOf(drive.Read("m1.cnt"));
  const std::string* back = FindLine(cnt, "600000000003");
  ASSERT_NE(back, nullptr);
  EXPECT_NEAR(*ReadReal(*back, 53, 61), 20.0, 0.05) << *back;
  EXPECT_NEAR(*ReadReal(*back, 62, 70), 50.0, 0.05) << *back;
  EXPECT_EQ(Columns(*back, 71, 81), std::string(11, ' '));
  EXPECT_EQ(Columns(*back, 103, 118), std::string(16, ' '));
  EXPECT_EQ(Columns(*back, 119, 123), "  3.0");
  EXPECT_EQ(FindLine(cnt, "600000000004"), nullptr);
  const std::string log = drive.Read("m1.cnt.log");
  EXPECT_NE(log.find("600000000004  reject - outside field"), std::string::npos);
}

}  // namespace
}  // namespace velmora::spotwell

namespace velmora::spotwell {
namespace {

TEST(SpotwellRun, OnlyTheImageLineRunsThePassesAndMeasuresNothing) {
  velmora::testing::TempDrive drive;
  drive.Write("m2.fit", testing::FitsBytes(-32, 8, 8, std::vector<double>(64, 5.0),
                                           {testing::Card("GAIN", "1.0")}));
  drive.Write("m2.shf", "m2.fit\r\n");
  testing::RunOutput r = testing::RunSpotwellInProcess({"m2.shf"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "   Line    ReducedChi Kept Pass\n");
  // No "9999999.9": not a first run, so line 1 is left out too.
  EXPECT_EQ(drive.Read("m2.cnt"), "");
  EXPECT_EQ(drive.Read("m2.bp"), "");
  EXPECT_EQ(drive.Read("m2.stats"),
            "  0.00  0.00 length\r\n  0.00  0.00 width\r\n  0.00  0.00 angle\r\n");
  EXPECT_EQ(drive.Read("m2.cnt.log").size(), 208u);
  EXPECT_NE(r.err.find("Average offset in x  is   0.00 pixels\n"), std::string::npos);
}

}  // namespace
}  // namespace velmora::spotwell

namespace velmora::spotwell {
namespace {

// A run killed while it rewrote one of its files leaves that rewrite's
// temporary file (the file's name, ".tmp", the process id and a count):
// the next run in the folder removes those of its files whose process has
// ended, and keeps that of a run still writing.
TEST(SpotwellRun, TemporaryFilesOfAKilledRunAreRemovedByTheNext) {
  velmora::testing::TempDrive drive;
  Prepare(drive);
  const pid_t killed = ::fork();
  if (killed == 0) ::_exit(0);
  ::waitpid(killed, nullptr, 0);
  const std::string dead = ".tmp" + std::to_string(killed) + "_";
  const std::string running = ".tmp" + std::to_string(::getpid()) + "_9";
  const std::vector<std::string> leftovers = {"seeing.test" + dead + "3", "m1.shf" + dead + "0",
                                              "m1.cnt" + dead + "1",      "m1.cnt.log" + dead + "2",
                                              "m1.bp" + dead + "4",       "m1.stats" + dead + "5",
                                              "M1.CNT" + dead + "6"};
  for (const std::string& name : leftovers) drive.Write(name, "partial");
  drive.Write("seeing.test" + running, "partial");
  drive.Write("m2.cnt" + dead + "0", "another image's");
  RunOutput r = RunSpotwellInProcess({"m1.shf"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string& name : leftovers)
    EXPECT_FALSE(std::filesystem::exists(drive.root() / (name))) << name;
  EXPECT_TRUE(std::filesystem::exists(drive.root() / ("seeing.test" + running)));
  EXPECT_TRUE(std::filesystem::exists(drive.root() / ("m2.cnt" + dead + "0")));
  EXPECT_NE(drive.Read("m1.cnt").find("m1.fit"), std::string::npos);
}

// Something that is no file where Spotwell writes (its seeing test file,
// its result, its log, its side files) is named before anything is
// measured: the run fails, nothing waits for a reader of a FIFO, nothing is
// written in place of it and nothing else is written either.
TEST(SpotwellRun, AnOutputThatIsNoFileIsNamedBeforeAnythingIsMeasured) {
  for (const std::string output : {"seeing.test", "m1.cnt", "m1.cnt.log", "m1.bp", "m1.stats"}) {
    for (const velmora::testing::SpecialFile& special : velmora::testing::SpecialFiles()) {
      // For the other outputs the FIFO stands for every kind.
      if (output != "seeing.test" && special.kind != std::string("FIFO")) continue;
      SCOPED_TRACE(output + ": " + special.kind);
      velmora::testing::TempDrive drive;
      Prepare(drive);
      special.make(drive.root() / output);
      const auto made = std::filesystem::symlink_status(drive.root() / output).type();
      RunOutput r = RunSpotwellProcess({"m1.shf"});
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find("\n" + output + " is not written: " + special.why + "\n"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(r.out, "");  // nothing measured
      EXPECT_EQ(std::filesystem::symlink_status(drive.root() / output).type(), made);
      for (const char* written : {"m1.cnt", "m1.cnt.log", "m1.bp", "m1.stats", "seeing.test"}) {
        if (written != output) {
          EXPECT_FALSE(std::filesystem::exists(drive.root() / written)) << written;
        }
      }
    }
  }
}

}  // namespace
}  // namespace velmora::spotwell
