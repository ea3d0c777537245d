// The program frame, setup and input reading, run in-process on files in
// a temporary C: drive.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "centroid/columns.h"
#include "centroid/run_state.h"
#include "centroid/setup_input.h"
#include "centroid/spotwell.h"
#include "fixtures.h"
#include "temp_drive.h"

namespace velmora::spotwell {
namespace {

using testing::CataloguePrefix;
using testing::FitsBytes;
using testing::RunOutput;
using testing::RunSpotwellInProcess;
using testing::StarMatchLine;

const char* kVelmoraSetup =
    ".FALSE.   verbose\r\n1.5       inner\r\n3.5       outer\r\n1.6200    gain\r\n"
    "0.0       wrap\r\n3.0       snr\r\n10.0      chauvenet\r\n20        min\r\n"
    "60        max\r\n1         step\r\n";

TEST(SpotwellNames, FromTheArgument) {
  struct Case {
    std::string argument, result, log, xy, bp, stats;
  };
  // Only a lower-case ".shf" or ".cnt" ending is swapped, to ".cnt" or ".ast", with ".log" added
  // for the log. Any other argument, "M1234.SHF" included, keeps its whole text and gets ".out"
  // and ".log". The side files take the stem up to the last dot, or just the bare suffix when
  // there is no dot.
  const Case cases[] = {
      {"M1234.shf", "M1234.cnt", "M1234.cnt.log", "M1234.xy", "M1234.bp", "M1234.stats"},
      {"M1234.cnt", "M1234.ast", "M1234.ast.log", "M1234.xy", "M1234.bp", "M1234.stats"},
      {"a.b.shf", "a.b.cnt", "a.b.cnt.log", "a.b.xy", "a.b.bp", "a.b.stats"},
      {"field", "field.out", "field.log", "xy", "bp", "stats"},
      {"M1234.SHF", "M1234.SHF.out", "M1234.SHF.log", "M1234.xy", "M1234.bp", "M1234.stats"},
  };
  for (const Case& c : cases) {
    FileNames n = DeriveFileNames(c.argument);
    EXPECT_EQ(n.resultname, c.result);
    EXPECT_EQ(n.logname, c.log);
    EXPECT_EQ(n.xyname, c.xy);
    EXPECT_EQ(n.bpname, c.bp);
    EXPECT_EQ(n.statsname, c.stats);
  }
  // 76 characters plus ".shf" fill exactly 80, so the trailing text checks that the argument is
  // cut at 80 before its suffix is swapped.
  const std::string long_name = std::string(76, 'a') + ".shf";
  FileNames n = DeriveFileNames(long_name + "ignored beyond 80");
  EXPECT_EQ(n.resultname, std::string(76, 'a') + ".cnt");
  // Cut to 80 the log name would be the result name: it stays whole.
  EXPECT_EQ(n.logname, std::string(76, 'a') + ".cnt.log");
  // A 70-character stem gives a 78-character log name, which is under the limit and is kept as it
  // is.
  n = DeriveFileNames(std::string(70, 'b') + ".shf");
  EXPECT_EQ(n.logname, std::string(70, 'b') + ".cnt.log");
}

// The drive starts empty, so the input is missing. The banner and the reason go to standard error,
// standard output stays empty, and no output file is created.
TEST(SpotwellFrame, MissingInputStopsWithItsMessageAndLeavesNoFiles) {
  velmora::testing::TempDrive drive;
  RunOutput r = RunSpotwellInProcess({"M1.shf"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("\nSpotwell         2013 May 24 version\n"), std::string::npos);
  EXPECT_NE(r.err.find("\n\nInput catalog data file does not exist\n"), std::string::npos);
  for (const char* name : {"M1.cnt", "M1.cnt.log", "M1.bp", "M1.stats", "seeing.test"})
    EXPECT_EQ(drive.Read(name), "") << name;
}

// An input that is there but is no file is named with what it is, not
// said to be missing, and nothing is written.
TEST(SpotwellFrame, AnInputThatIsNoFileIsRefusedByName) {
  velmora::testing::TempDrive drive;
  // A named pipe and a folder under the input's own name give the two kinds of non-file checked
  // below.
  ASSERT_EQ(::mkfifo((drive.root() / "M1.shf").c_str(), 0644), 0);
  std::filesystem::create_directory(drive.root() / "M2.shf");
  const std::pair<const char*, const char*> cases[] = {
      {"M1", "M1.shf is not read: it is a FIFO (a named pipe), not a file"},
      {"M2", "M2.shf is not read: it is a folder, not a file"},
  };
  for (const auto& [stem, message] : cases) {
    const RunOutput r = RunSpotwellInProcess({std::string(stem) + ".shf"});
    // The refusal exits with exactly 1, the same status the process test below expects for a
    // missing input.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    for (const char* suffix : {".cnt", ".cnt.log", ".bp", ".stats"})
      EXPECT_FALSE(std::filesystem::exists(drive.root() / (stem + std::string(suffix)))) << suffix;
  }
  // The seeing test file, which is not tied to the stem, is also never created.
  EXPECT_FALSE(std::filesystem::exists(drive.root() / "seeing.test"));
}

TEST(SpotwellSetup, EchoOfTheFileAndOfTheDefaults) {
  // The last three setup values are in tenths of a pixel: 20, 60 and 1 echo as 2.0, 6.0 and 0.1.
  const std::string echo_file =
      "\nSky annulus inner radius       1.5\nSky annulus outer radius       3.5\n"
      "Wrap threshold set to          0.0\nSNR threshold set to           3.0\n"
      "Chauvenet threshold set to    10.0\nMinimum aperture    set to     2.0\n"
      "Maximum aperture    set to     6.0\nAperture step size  set to     0.1\n";
  {
    velmora::testing::TempDrive drive;
    drive.Write("CODE/centroid.setup", kVelmoraSetup);  // written as Velmora names it
    std::ostringstream err;
    // ReadSetup looks for CODE/centroid.setup under the drive and writes its echo to the given
    // stream.
    Settings s = ReadSetup(err);
    EXPECT_EQ(err.str(), echo_file);
    EXPECT_FLOAT_EQ(s.gaindefault, 1.62f);  // first five of "1.6200"
    EXPECT_FALSE(s.verbose);
    EXPECT_EQ(s.maxaper, 60);
  }
  {
    velmora::testing::TempDrive drive;
    std::ostringstream err;
    Settings s = ReadSetup(err);
    // The rfind at position 0 checks that the defaults notice opens the echo.
    EXPECT_EQ(err.str().rfind("\nSetup file not found - using internal defaults\n\n", 0), 0u);
    EXPECT_NE(err.str().find("Sky annulus outer radius       2.5\n"), std::string::npos);
    EXPECT_NE(err.str().find("Maximum aperture    set to     4.0\n"), std::string::npos);
    // Without a setup file the defaults are used: an outer radius of 2.5, a maximum aperture of
    // 4.0 and a gain of 2.56.
    EXPECT_FLOAT_EQ(s.gaindefault, 2.56f);
  }
  {
    velmora::testing::TempDrive drive;
    // A file with only three of its ten lines throws Stop rather than filling the rest from the
    // defaults.
    drive.Write("CODE/centroid.setup", ".TRUE.\r\n1.5\r\n3.5\r\n");
    std::ostringstream err;
    EXPECT_THROW(ReadSetup(err), Stop);
  }
}

TEST(SpotwellLines, CatalogueStarObjectAndHeaderLines) {
  const std::string gaia = StarMatchLine(
      CataloguePrefix("3456789012345", 12, 30, 15.5, '+', 20, 10, 5.25, 17), 100, 120);
  // Blanking the first three characters and putting a dash in the fourth must still count as a
  // star line.
  const std::string dashed = "   -" + gaia.substr(4);
  ObjectRecord o{"C/2024 X1", 55.5f, 66.25f, 0, 0, 0};
  const std::string object = FormatObjectLine(o, 3.0f);
  const std::string header = "Exposure 2024-01-01 01:02:03 some header text";
  EXPECT_TRUE(IsStarLine(gaia));
  EXPECT_TRUE(IsStarLine(dashed));
  EXPECT_FALSE(IsStarLine(object));
  EXPECT_TRUE(IsObjectLine(object));
  EXPECT_FALSE(IsStarLine(header));
  std::string rejected = object;
  // A reject note over columns 13-52 makes a line fail the star test.
  OverwriteColumns(rejected, 13, 52, "  reject - aperture extends beyond array");
  EXPECT_FALSE(IsStarLine(rejected));
  // An object line is 123 characters. The name is padded to 12 in columns 1-12, x and y take two
  // 9-wide fields in columns 53-70, and the aperture takes columns 120-123 with one decimal.
  // Columns is 1-based and inclusive.
  EXPECT_EQ(object.size(), 123u);
  EXPECT_EQ(Columns(object, 1, 12), "C/2024 X1   ");
  EXPECT_EQ(Columns(object, 53, 70), "    55.50    66.25");
  EXPECT_EQ(Columns(object, 120, 123), " 3.0");
}

TEST(SpotwellObjects, FreeFormatRecords) {
  ObjectRecord o;
  // A quoted name is followed by five numbers, separated by spaces here and by commas in the next
  // record.
  ASSERT_TRUE(ParseObjectRecord("\"Object-with-a-long-name\"   12.50    33.25  0.0  0.0  0.0 ", o));
  // Whole: the object list reader refuses a name the object lines would cut.
  EXPECT_EQ(o.name, "Object-with-a-long-name");
  EXPECT_FLOAT_EQ(o.y, 33.25f);
  ASSERT_TRUE(ParseObjectRecord("'K24A01B' 1, 2, 3.5, 1.5, -20", o));
  EXPECT_EQ(o.name, "K24A01B");
  EXPECT_FLOAT_EQ(o.angle, -20.0f);
  // Three numbers where five are needed, or a word in place of a number, make the parse fail.
  EXPECT_FALSE(ParseObjectRecord("\"name\" 1 2 3", o));
  EXPECT_FALSE(ParseObjectRecord("\"name\" 1 2 3 x 5", o));
}

// An input folder with a star match file, an object list and an image.
struct InputFolder {
  velmora::testing::TempDrive drive;
  std::string shf;
  InputFolder(bool with_xy, const std::string& setup = kVelmoraSetup) {
    // An empty setup text leaves the folder without a setup file, so the defaults apply.
    if (!setup.empty()) drive.Write("CODE/centroid.setup", setup);
    // The first line names the image and the second is a header. Three star lines follow, 2 pixels
    // apart in x along row 10.
    shf = "m1.fit\r\nExposure header line\r\n" +
          StarMatchLine(CataloguePrefix("100000000001", 1, 2, 3.0, '+', 4, 5, 6.0, 1), 10, 10) +
          "\r\n" +
          // 2 arcseconds from the first: a source pair.
          StarMatchLine(CataloguePrefix("100000000002", 1, 2, 3.0, '+', 4, 5, 8.0, 2), 12, 10) +
          "\r\n" +
          // 3 arcseconds from the second: no pair.
          StarMatchLine(CataloguePrefix("100000000003", 1, 2, 3.0, '+', 4, 5, 11.0, 3), 14, 10) +
          "\r\n";
    drive.Write("m1.shf", shf);
    if (with_xy)
      drive.Write("m1.xy",
                  "\"Comet 1\"    20.00    21.00  0.0  0.0  0.0 \r\n"
                  "\"Comet 2\"    30.00    31.00  5.0  2.0  45.0 \r\n");
    // The image is a 40 by 40 frame of 16-bit values, all 100, with a GAIN card.
    drive.Write("m1.fit", FitsBytes(16, 40, 40, std::vector<double>(1600, 100.0),
                                    {testing::Card("GAIN", "2.0")}));
  }
};

TEST(SpotwellInput, FirstRunAppendsTheFirstObjectOnce) {
  InputFolder folder(true);
  RunState state;
  std::ostringstream err;
  state.settings = ReadSetup(err);
  state.names = DeriveFileNames("m1.shf");
  ReadInputFile(state, err);
  EXPECT_TRUE(state.fresh);
  EXPECT_TRUE(state.xyexists);
  // The five input lines are followed by the first object at each aperture from 2.0 to 6.0 in
  // steps of 0.1: (60 - 20) / 1 + 1 = 41 lines.
  ASSERT_EQ(state.nlines, 5 + 41);  // apertures 2.0 to 6.0
  EXPECT_EQ(state.lines[5].linetext.substr(0, 123),
            FormatObjectLine({"Comet 1", 20, 21, 0, 0, 0}, 2.0f));
  EXPECT_EQ(Columns(state.lines[45].linetext, 120, 123), " 6.0");
  // Only the second object of the list is held back for later.
  EXPECT_EQ(state.later_objects.size(), 1u);
  EXPECT_NE(err.str().find("\nNumber of lines in file = 46\n"), std::string::npos);
  EXPECT_NE(err.str().find("Number of source pairs  = 1\n"), std::string::npos);
  // Column 48 marks both stars of the pair with '+'. The third star, 3 arcseconds away, stays
  // blank.
  EXPECT_EQ(state.lines[2].linetext[47], '+');
  EXPECT_EQ(state.lines[3].linetext[47], '+');
  EXPECT_EQ(state.lines[4].linetext[47], ' ');
  const std::string appended = folder.drive.Read("m1.shf");
  EXPECT_EQ(appended.substr(0, folder.shf.size()), folder.shf);
  // Each appended object line plus CRLF is 123 + 2 = 125 bytes. The first two lines are checked
  // exactly, and the rest are compared with themselves.
  EXPECT_EQ(appended.substr(folder.shf.size()),
            FormatObjectLine({"Comet 1", 20, 21, 0, 0, 0}, 2.0f) + "\r\n" +
                FormatObjectLine({"Comet 1", 20, 21, 0, 0, 0}, 2.1f) + "\r\n" +
                appended.substr(folder.shf.size() + 2 * 125));

  // A repeated first run measures the lines already there.
  RunState again;
  again.settings = state.settings;
  again.names = state.names;
  // The second read finds the 41 appended lines as input, so the count stays 46 and nothing is
  // appended twice.
  ReadInputFile(again, err);
  EXPECT_EQ(again.nlines, 46);
  EXPECT_EQ(folder.drive.Read("m1.shf"), appended);
}

TEST(SpotwellInput, SecondRunAndRunWithoutObjectList) {
  {
    InputFolder folder(false);
    // The settings are left default-constructed. With no object list, only the five lines of the
    // file are read.
    RunState state;
    std::ostringstream err;
    state.names = DeriveFileNames("m1.shf");
    ReadInputFile(state, err);
    EXPECT_TRUE(state.fresh);
    EXPECT_FALSE(state.xyexists);
    EXPECT_EQ(state.nlines, 5);
    // lines[3] is the second star, whose given x was 12.
    EXPECT_FLOAT_EQ(state.lines[3].xinput, 12.0f);
  }
  {
    InputFolder folder(true);
    // No "9999999.9" in columns 73-81: treated as a second run.
    std::string measured = folder.shf;
    // Every "9999999.9" is replaced with a measured value, so the file reads as already measured.
    for (size_t at; (at = measured.find("9999999.9")) != std::string::npos;)
      measured.replace(at, 9, "    123.4");
    folder.drive.Write("m1.shf", measured);
    RunState state;
    std::ostringstream err;
    state.names = DeriveFileNames("m1.shf");
    ReadInputFile(state, err);
    EXPECT_FALSE(state.fresh);
    EXPECT_EQ(state.nlines, 5);
    // A second run leaves the input file as it was.
    EXPECT_EQ(folder.drive.Read("m1.shf"), measured);
  }
}

TEST(SpotwellInput, RefusesUnreadablePositions) {
  InputFolder folder(false);
  // The x field "12.x0" in columns 53-61 cannot be read as a number, so the run must stop.
  folder.drive.Write("m1.shf", "m1.fit\r\n" + std::string(52, 'x') + "   12.x0    10.00\r\n");
  RunState state;
  std::ostringstream err;
  state.names = DeriveFileNames("m1.shf");
  try {
    ReadInputFile(state, err);
    FAIL() << "no stop";
  } catch (const Stop& stop) {
    // The stop message names the file line, counted from 1, and the column span of the position.
    EXPECT_NE(std::string(stop.what()).find("line 2 of m1.shf: columns 53-70 hold no position"),
              std::string::npos);
  }
}

TEST(SpotwellFrame, ReadsEverythingAndPrintsTheProgressHeader) {
  InputFolder folder(true);
  RunOutput r = RunSpotwellInProcess({"m1.shf"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The progress table header is the first thing written to standard output.
  EXPECT_EQ(r.out.rfind("   Line    ReducedChi Kept Pass\n", 0), 0u);
  // The 16-bit image is reported as read as two-byte integers and then scaled.
  EXPECT_NE(r.err.find("\nReading in image...as two-byte integers...and scaling...done\n\n"),
            std::string::npos);
}

int ExitStatusOf(const std::vector<std::string>& args) {
  // A separate process is run, so the exit status is the one the program really returns.
  return testing::RunSpotwellProcess(args).status;
}

TEST(SpotwellProcess, ExitStatusTellsAStopFromARun) {
  InputFolder folder(false);
  EXPECT_EQ(ExitStatusOf({"m1.shf"}), 0);
  // A missing input exits with 1, while a finished run exits with 0.
  EXPECT_EQ(ExitStatusOf({"nothere.shf"}), 1);
}

}  // namespace
}  // namespace velmora::spotwell
