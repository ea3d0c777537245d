// Hand-edited and damaged inputs: a clear stop or a rejected line, never an
// abort, and the star match file either fully appended to or left alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "centroid/columns.h"
#include "centroid/setup_input.h"
#include "centroid/spotwell.h"
#include "fixtures.h"
#include "restricted_child.h"
#include "temp_drive.h"

namespace velmora::spotwell {
namespace {

using testing::CataloguePrefix;
using testing::FitsBytes;
using testing::RunOutput;
using testing::RunSpotwellInProcess;
using testing::StarMatchLine;

// The ten setup records with one replaced (1-based), as a hand may edit them.
std::string SetupWith(int record, const std::string& value) {
  std::vector<std::string> records = {".FALSE.", "1.5",  "3.5", "2.0", "0.0",
                                      "3.0",     "10.0", "20",  "40",  "1"};
  records[static_cast<size_t>(record - 1)] = value;
  std::string text;
  for (const std::string& r : records) text += (r + "          ").substr(0, 10) + "value\r\n";
  return text;
}

// A flat image with one star line and one object line ready for a run.
void PrepareFolder(const velmora::testing::TempDrive& drive, const std::string& setup,
                   const std::string& lines) {
  drive.Write("CODE/centroid.setup", setup);
  drive.Write("m1.fit", FitsBytes(16, 60, 60, std::vector<double>(3600, 100.0),
                                  {testing::Card("GAIN", "2.0")}));
  drive.Write("m1.shf", "m1.fit\r\n" + lines);
  drive.Write("m1.xy", "\"Comet 1\"    30.00    30.00  6.0  2.0  30.0 \r\n");
}

std::string StarLine(double radius, double length = 0) {
  std::string line =
      StarMatchLine(CataloguePrefix("100000000001", 1, 2, 3.0, '+', 4, 5, 6.0, 1), 20, 20, length);
  OverwriteColumns(line, 119, 123, FormatReal(radius, 5, 1));
  return line + "\r\n";
}

TEST(SpotwellHostileInput, SetupValuesOutOfRangeStopTheRunNamingRecordAndRange) {
  struct Case {
    int record;
    const char* value;
    const char* message;
  };
  const Case cases[] = {
      {2, "-1",
       "record 2 of the setup file C:\\CODE\\Centroid.setup gives the inner edge of the "
       "sky annulus (aperture radii) -1; it must be from 0 to 10"},
      {3, "-3.5",
       "the outer edge of the sky annulus (aperture radii) -3.5; it must be from 0.1 to 10"},
      {3, "25", "the outer edge of the sky annulus (aperture radii) 25; it must be from 0.1 to 10"},
      // The gain that made the misfits negative and the simplex run away.
      {4, "-1",
       "record 4 of the setup file C:\\CODE\\Centroid.setup gives the default gain -1; it "
       "must be from 0.01 to 100"},
      {4, "0", "the default gain 0; it must be from 0.01 to 100"},
      {4, "", "the default gain 0 (blank); it must be from 0.01 to 100"},
      {5, "99999", "the wraparound threshold 99999; it must be from -65536 to 65536"},
      {6, "-3", "the SNR threshold -3; it must be from 0 to 1000"},
      {7, "0", "the trail rejection threshold (Chauvenet limits) 0; it must be from 0.1 to 1000"},
      {8, "-20",
       "record 8 of the setup file C:\\CODE\\Centroid.setup gives the smallest aperture "
       "(tenths of a pixel) -20; it must be from 10 to 300"},
      {8, "5", "the smallest aperture (tenths of a pixel) 5; it must be from 10 to 300"},
      // The largest aperture that ran for minutes on a small frame.
      {9, "999", "the largest aperture (tenths of a pixel) 999; it must be from 10 to 300"},
      {9, "0", "the largest aperture (tenths of a pixel) 0; it must be from 10 to 300"},
      {10, "-99", "the aperture step (tenths of a pixel) -99; it must be from -50 to 50"},
      // The annulus as a whole: its inner edge must lie below its outer one.
      {2, "3.5",
       "records 2 and 3 of the setup file C:\\CODE\\Centroid.setup give a sky annulus "
       "whose inner edge 3.50 does not lie below its outer edge 3.50"},
  };
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.record) + " = \"" + c.value + "\"";
    velmora::testing::TempDrive drive;
    PrepareFolder(drive, SetupWith(c.record, c.value), StarLine(3.0));
    const std::string before = drive.Read("m1.shf");
    RunOutput r = RunSpotwellInProcess({"m1.shf"});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_NE(r.err.find("\nSetup error: "), std::string::npos) << name << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << name << r.err;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(drive.Read("m1.shf"), before) << name;
    EXPECT_EQ(drive.Read("m1.cnt"), "") << name;
  }
}

TEST(SpotwellHostileInput, EdgesOfTheRangesAreTaken) {
  const std::pair<int, const char*> cases[] = {
      {2, "0"},   {3, "10"}, {4, "0.01"}, {4, "100"},  {5, "-9999"}, {6, "1000"},
      {7, "0.1"}, {8, "10"}, {9, "300"},  {10, "-50"}, {10, "0"},    {10, "50"},
  };
  for (const auto& [record, value] : cases) {
    velmora::testing::TempDrive drive;
    drive.Write("CODE/centroid.setup", SetupWith(record, value));
    std::ostringstream err;
    EXPECT_NO_THROW(ReadSetup(err)) << record << " = " << value;
  }
}

// The reproducers through the program itself: each stops at once, with the
// bad value on the last line of its messages, a failing status and next to
// no output, and leaves the star match file as it was.
TEST(SpotwellHostileInput, TheProgramStopsOnABadSetupValueAndSaysWhyLast) {
  const std::pair<int, const char*> cases[] = {{4, "-1"}, {9, "999"}};
  for (const auto& [record, value] : cases) {
    velmora::testing::TempDrive drive;
    PrepareFolder(drive, SetupWith(record, value), StarLine(3.0));
    const std::string before = drive.Read("m1.shf");
    const RunOutput r = testing::RunSpotwellProcess({"m1.shf"});
    EXPECT_EQ(r.status, 1) << record;
    const std::vector<std::string> messages = SplitRecords(r.err);
    ASSERT_FALSE(messages.empty()) << record;
    EXPECT_EQ(messages.back().rfind("Setup error: record " + std::to_string(record) + " ", 0), 0u)
        << r.err;
    EXPECT_NE(messages.back().find(std::string(" ") + value + "; it must be from "),
              std::string::npos)
        << r.err;
    EXPECT_LT(r.out.size() + r.err.size(), 2000u);
    EXPECT_EQ(drive.Read("m1.shf"), before);
    EXPECT_EQ(drive.Read("m1.cnt"), "");
  }
}

TEST(SpotwellHostileInput, LineSizesOutOfRangeAreRejectedAndTheRunGoesOn) {
  auto with = [](int first, int last, double value) {
    std::string line = StarLine(3.0);
    OverwriteColumns(line, first, last, FormatReal(value, last - first + 1, 2));
    return line;
  };
  struct Case {
    const char* name;
    std::string line;
    const char* diagnostic;
    const char* reject;
  };
  const Case cases[] = {
      {"negative radius", StarLine(-7.0),
       "Line 2: aperture radius -7.0 (columns 119-123) is not above 0",
       "  reject - aperture radius not above 0"},
      // A trail across a negative radius gave windows of negative height.
      {"negative radius of a trail", StarLine(-7.0, 20.0), "Line 2: aperture radius -7.0",
       "  reject - aperture radius not above 0"},
      {"zero radius", StarLine(0.0), "Line 2: aperture radius 0.0",
       "  reject - aperture radius not above 0"},
      {"radius beyond any aperture", StarLine(999.9),
       "Line 2: aperture radius 999.9 (columns 119-123) is not at most 50.0",
       "  reject - aperture radius above 50.0"},
      {"trail longer than an image shows", with(82, 88, 9000.0),
       "Line 2: trail length 9000.00 (columns 82-88) is not within 500.0 of 0",
       "  reject - trail length beyond 500.0"},
      {"width of a whole image", with(89, 94, 999.0),
       "Line 2: width 999.00 (columns 89-94) is not within 500.0 of 0",
       "  reject - width beyond 500.0"},
  };
  for (const Case& c : cases) {
    velmora::testing::TempDrive drive;
    PrepareFolder(drive, SetupWith(1, ".FALSE."), c.line);
    RunOutput r = RunSpotwellInProcess({"m1.shf"});
    ASSERT_EQ(r.status, 0) << c.name << r.err;
    EXPECT_NE(r.err.find(std::string(c.diagnostic)), std::string::npos) << c.name << r.err;
    const std::vector<std::string> log = SplitRecords(drive.Read("m1.cnt.log"));
    ASSERT_GE(log.size(), 2u) << c.name;
    EXPECT_EQ(Columns(log[1], 13, 52), Columns(c.reject, 1, 40)) << c.name;
    // The object lines of the setup's apertures are measured all the same.
    const std::string cnt = drive.Read("m1.cnt");
    EXPECT_NE(cnt.find("Comet 1"), std::string::npos) << c.name;
    EXPECT_EQ(cnt.find("100000000001"), std::string::npos) << c.name;
  }
}

// A record of the object list that is no object is named and left out; the
// other objects and the stars are measured all the same.
TEST(SpotwellHostileInput, ObjectListRecordsThatAreNoObjectAreNamedAndLeftOut) {
  velmora::testing::TempDrive drive;
  PrepareFolder(drive, SetupWith(1, ".FALSE."), StarLine(3.0));
  drive.Write("m1.xy",
              "\"Comet 1\"    30.00    abc  6.0  2.0  30.0 \r\n"
              "\"Comet 2\"    20.00    30.00  800.0  2.0  30.0 \r\n"
              "\r\n"
              "\"Comet 3\"    30.00    30.00  6.0  2.0  30.0 \r\n"
              "\"Comet 4\"    25.00    35.00  6.0  2.0  30.0 \r\n"
              "\"Comet 5\"    25.00    35.00  6.0  -999  30.0 \r\n");
  RunOutput r = RunSpotwellInProcess({"m1.shf"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("\nObject list file m1.xy, record 1: not a name followed by x, y, box "
                       "length, box width and angle - record left out\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("\nObject list file m1.xy, record 2: the box length 800.00 does not lie "
                       "within 500.0 of 0 - record left out\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("record 6: the box width -999.00"), std::string::npos) << r.err;
  // The first object is the first record that is one: its lines are
  // appended and measured; the next waits for the second run.
  const std::string shf = drive.Read("m1.shf");
  EXPECT_NE(shf.find("Comet 3"), std::string::npos);
  EXPECT_EQ(shf.find("Comet 1"), std::string::npos);
  const std::string cnt = drive.Read("m1.cnt");
  EXPECT_NE(cnt.find("Comet 3"), std::string::npos);
  size_t later = 0;
  for (size_t at = cnt.find("Comet 4"); at != std::string::npos; at = cnt.find("Comet 4", at + 1))
    ++later;
  EXPECT_EQ(later, 7u);
  EXPECT_EQ(cnt.find("Comet 5"), std::string::npos);
  EXPECT_EQ(cnt.find("Comet 2"), std::string::npos);
}

// Two names alike in their first twelve characters would be measured under
// one designation and one of them lost in the report: a name longer than
// the object lines' 12 name columns is named and left out; a name that
// fills them, blanks after it or not, is measured as it stands.
TEST(SpotwellHostileInput, ObjectNamesLongerThanTheNameColumnsAreNamedAndLeftOut) {
  velmora::testing::TempDrive drive;
  PrepareFolder(drive, SetupWith(1, ".FALSE."), StarLine(3.0));
  drive.Write("m1.xy",
              "'ABCDEFGHIJKL1'    30.00    30.00  6.0  2.0  30.0 \r\n"
              "'ABCDEFGHIJKL2'    25.00    35.00  6.0  2.0  30.0 \r\n"
              "'     VLM0001   '    30.00    30.00  6.0  2.0  30.0 \r\n"
              "'ABCDEFGHIJKL'    25.00    35.00  6.0  2.0  30.0 \r\n");
  RunOutput r = RunSpotwellInProcess({"m1.shf"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* record : {"1", "2"}) {
    const std::string name = std::string("ABCDEFGHIJKL") + record;
    EXPECT_NE(r.err.find("\nObject list file m1.xy, record " + std::string(record) +
                         ": The object name \"" + name +
                         "\" has 13 characters, which an MPC report cannot carry: its "
                         "designation columns hold 12 (blanks in front of a name count, blanks "
                         "after it do not) - record left out\n"),
              std::string::npos)
        << r.err;
  }
  // The first object that is one is appended and measured, the next one
  // waits for the second run; nothing is measured under a cut name.
  const std::vector<std::string> shf = SplitRecords(drive.Read("m1.shf"));
  ASSERT_EQ(shf.size(), 2u + 21u);
  for (size_t i = 2; i < shf.size(); ++i) EXPECT_EQ(Columns(shf[i], 1, 14), "     VLM0001  ");
  const std::vector<std::string> cnt = SplitRecords(drive.Read("m1.cnt"));
  size_t first = 0, later = 0;
  for (const std::string& line : cnt) {
    first += Columns(line, 1, 12) == "     VLM0001";
    later += Columns(line, 1, 12) == "ABCDEFGHIJKL";
  }
  EXPECT_GT(first, 0u);
  EXPECT_EQ(later, 7u);
}

// A centroid setup that is there but cannot be read (no read permission,
// which binds root too here; a folder in its place; a link to a file that
// is gone), or that is cut short, stops the program before it reads any
// input, naming the file and why, with a failing status: its defaults would
// measure with another gain and other apertures. A missing setup still
// takes the defaults.
TEST(SpotwellHostileInput, AnUnreadableSetupStopsTheRunBeforeAnyImage) {
  namespace fs = std::filesystem;
  struct Case {
    const char* kind;
    std::function<void(const fs::path& setup)> make;
    std::string message;  // after the line end that leads it
  };
  const std::string gone = "/nonexistent/velmora/centroid.setup";
  const std::string setupPath = "C:\\CODE\\Centroid.setup";
  const Case cases[] = {
      {"no read permission",
       [](const fs::path& setup) { fs::permissions(setup, fs::perms::owner_write); },
       setupPath + " is not read: permission denied"},
      {"a folder",
       [](const fs::path& setup) {
         fs::remove(setup);
         fs::create_directory(setup);
       },
       setupPath + " is not read: it is a folder, not a file"},
      {"a link to a file that is gone",
       [&gone](const fs::path& setup) {
         fs::remove(setup);
         fs::create_symlink(gone, setup);
       },
       setupPath + " is not read: it is a symbolic link to " + gone + ", which is not there"},
      {"cut short",
       [](const fs::path& setup) {
         const std::string whole = SetupWith(1, ".FALSE.");
         std::ofstream(setup, std::ios::binary | std::ios::trunc)
             << whole.substr(0, whole.find("3.0"));
       },
       "Read error: the setup file " + setupPath +
           " is cut short: it holds 5 of the 10 records Spotwell reads; records 6 to 10 are "
           "missing (the SNR threshold, the trail rejection threshold (Chauvenet limits), the "
           "smallest aperture (tenths of a pixel), the largest aperture (tenths of a pixel) and "
           "the aperture step (tenths of a pixel))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    velmora::testing::TempDrive drive;
    PrepareFolder(drive, SetupWith(1, ".FALSE."), StarLine(3.0));
    const fs::path setup = drive.root() / "CODE" / "centroid.setup";
    const std::string before = drive.Read("m1.shf");
    c.make(setup);
    // The program's messages come back from the child through a file.
    const std::optional<bool> failed = velmora::testing::RunBoundByFilePermissions([&drive] {
      const RunOutput r = testing::RunSpotwellProcess({"m1.shf"});
      drive.Write("messages.txt", r.out + r.err);
      return r.status == 1;
    });
    if (fs::is_regular_file(setup)) {
      fs::permissions(setup, fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(failed, std::optional<bool>(true));
    const std::string messages = drive.Read("messages.txt");
    EXPECT_NE(messages.find("\n" + c.message + "\n"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("Setup file not found"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("Number of lines in file"), std::string::npos) << messages;
    EXPECT_EQ(drive.Read("m1.shf"), before);
    for (const char* written : {"m1.cnt", "m1.cnt.log", "m1.bp", "m1.stats", "seeing.test"})
      EXPECT_FALSE(fs::exists(drive.root() / written)) << written;
  }
  // Missing, it is passed over for the defaults as before.
  velmora::testing::TempDrive drive;
  PrepareFolder(drive, SetupWith(1, ".FALSE."), StarLine(3.0));
  fs::remove(drive.root() / "CODE" / "centroid.setup");
  const RunOutput r = testing::RunSpotwellProcess({"m1.shf"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("\nSetup file not found - using internal defaults\n"), std::string::npos);
  EXPECT_NE(drive.Read("m1.cnt"), "");
}

TEST(SpotwellHostileInput, ObjectListNumbersBeyondAFloatAreNoRecord) {
  ObjectRecord o;
  EXPECT_FALSE(ParseObjectRecord("\"A\" 1" + std::string(300, '0') + " 2 0 0 0", o));
  EXPECT_FALSE(ParseObjectRecord("\"A\" 1 2 0 0 -1" + std::string(60, '0'), o));
  EXPECT_TRUE(ParseObjectRecord("\"A\" 1 2 0 0 -1", o));
}

TEST(SpotwellHostileInput, AppendOnAFullDiskLeavesTheStarMatchFileAsItWas) {
  velmora::testing::TempDrive drive;
  PrepareFolder(drive, SetupWith(1, ".FALSE."), StarLine(3.0));
  const std::string before = drive.Read("m1.shf");
  // Room for the file as it is, not for the 21 object lines of the append.
  const auto appended = velmora::testing::RunWithFileSizeLimit(before.size() + 500, [] {
    RunState state;
    std::ostringstream err;
    state.settings = ReadSetup(err);
    state.names = DeriveFileNames("m1.shf");
    try {
      ReadInputFile(state, err);
    } catch (const Stop&) {
      return false;
    }
    return true;
  });
  ASSERT_TRUE(appended.has_value());
  EXPECT_FALSE(*appended);
  EXPECT_EQ(drive.Read("m1.shf"), before);

  // With room the whole group is appended.
  RunState state;
  std::ostringstream err;
  state.settings = ReadSetup(err);
  state.names = DeriveFileNames("m1.shf");
  ReadInputFile(state, err);
  EXPECT_EQ(drive.Read("m1.shf").size(), before.size() + 21 * 125);
}

}  // namespace
}  // namespace velmora::spotwell
