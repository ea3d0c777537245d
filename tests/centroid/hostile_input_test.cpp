// Hand-edited and damaged inputs: a clear stop or a rejected line, never an
// abort, and the star match file either fully appended to or left alone.
#include <gtest/gtest.h>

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

TEST(SpotwellHostileInput, SetupValuesOutsideTheirRangeStopTheRun) {
  struct Case {
    const char* name;
    int record;
    const char* value;
    const char* message;
  };
  const Case cases[] = {
      {"negative smallest aperture", 8, "-20",
       "record 8 of the setup file C:\\CODE\\Centroid.setup gives the smallest aperture radius "
       "-2.0; it must be from 0.1 to 20.0"},
      {"zero largest aperture", 9, "0",
       "record 9 of the setup file C:\\CODE\\Centroid.setup gives the largest aperture radius "
       "0.0; it must be from 0.1 to 20.0"},
      // 980 apertures of up to 100 pixels ran for minutes.
      {"hundred-pixel largest aperture", 9, "999",
       "the largest aperture radius 99.9; it must be from 0.1 to 20.0"},
      {"aperture step past the range", 10, "999",
       "record 10 of the setup file C:\\CODE\\Centroid.setup gives the aperture step 99.9; it "
       "must be from -20.0 to 20.0"},
      {"negative outer sky edge", 3, "-3.5",
       "the outer edge of the sky annulus -3.5; it must be above the inner edge 1.5 and at most "
       "10.0"},
      {"sky annulus without pixels", 3, "1.0",
       "the outer edge of the sky annulus 1.0; it must be above the inner edge 1.5"},
      {"negative inner sky edge", 2, "-1", "the inner edge of the sky annulus -1.0"},
      // A negative gain ran for minutes and wrote half a gigabyte.
      {"negative gain", 4, "-1",
       "record 4 of the setup file C:\\CODE\\Centroid.setup gives the default gain -1.0; it must "
       "be above 0.0 and at most 1000.0"},
      {"zero gain", 4, "0.0", "the default gain 0.0; it must be above 0.0"},
      {"wrap threshold beyond 16 bits", 5, "99999",
       "the wrap threshold 99999.0; it must be from -65536.0 to 65536.0"},
      {"negative SNR threshold", 6, "-3", "the SNR threshold -3.0; it must be from 0.0 to 1000.0"},
      {"zero Chauvenet threshold", 7, "0",
       "the Chauvenet threshold 0.0; it must be above 0.0 and at most 1000.0"},
  };
  for (const Case& c : cases) {
    velmora::testing::TempDrive drive;
    PrepareFolder(drive, SetupWith(c.record, c.value), StarLine(3.0));
    const std::string before = drive.Read("m1.shf");
    RunOutput r = RunSpotwellInProcess({"m1.shf"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find("Setup error: "), std::string::npos) << c.name << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << r.err;
    EXPECT_EQ(drive.Read("m1.shf"), before) << c.name;
    EXPECT_EQ(drive.Read("m1.cnt"), "") << c.name;
  }
}

TEST(SpotwellHostileInput, LineWithoutAPositiveRadiusIsRejectedAndTheRunGoesOn) {
  struct Case {
    const char* name;
    std::string line;
  };
  const Case cases[] = {
      {"negative radius", StarLine(-7.0)},
      // A trail across a negative radius gave windows of negative height.
      {"negative radius of a trail", StarLine(-7.0, 20.0)},
      {"zero radius", StarLine(0.0)},
  };
  for (const Case& c : cases) {
    velmora::testing::TempDrive drive;
    PrepareFolder(drive, SetupWith(1, ".FALSE."), c.line);
    RunOutput r = RunSpotwellInProcess({"m1.shf"});
    ASSERT_EQ(r.status, 0) << c.name << r.err;
    EXPECT_NE(r.err.find("Line 2: aperture radius "), std::string::npos) << c.name;
    const std::vector<std::string> log = SplitRecords(drive.Read("m1.cnt.log"));
    ASSERT_GE(log.size(), 2u) << c.name;
    EXPECT_EQ(Columns(log[1], 13, 52), Columns("  reject - aperture radius not above 0", 1, 40))
        << c.name;
    // The object lines of the setup's apertures are measured all the same.
    const std::string cnt = drive.Read("m1.cnt");
    EXPECT_NE(cnt.find("Comet 1"), std::string::npos) << c.name;
    EXPECT_EQ(cnt.find("100000000001"), std::string::npos) << c.name;
  }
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
