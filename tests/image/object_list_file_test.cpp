/*
 * Checks the object list: the text file beside an image that stores each marked object's name,
 * position, length, width and angle. It covers line formatting and parsing, FitsImage's reading
 * and writing of the file, the refusal of names an MPC report cannot carry, and the list following
 * the image into every saved copy. It also covers the stem used for profile file names and the
 * streak profile export. Paths under "C:\\" are the files TempDrive writes and reads by relative
 * path. ScopedScriptedMessages captures the user messages so their exact text can be compared.
 */
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "image/coord_text.h"
#include "image/fits_image.h"
#include "image/object_list_text.h"
#include "platform/scripted_message_service.h"
#include "tests/image/image_ops_fixture.h"
#include "tests/support/temp_drive.h"

using velmora::image::FitsImage;
using velmora::image::FormatObjectListLine;
using velmora::image::ParseObjectList;
using velmora::image::ProfileFileStem;
using velmora::platform::ScopedScriptedMessages;
using velmora::testing::MakeImage;
using velmora::testing::TempDrive;

namespace {

// Fills one row of the parallel marked arrays and raises markedCount to cover it. The count is
// never lowered, so tests that need a single entry set markedCount themselves before marking.
void Mark(FitsImage& image, int row, const std::string& name, double x, double y, double length,
          double width, double angle) {
  image.markedName[row] = name;
  image.markedX[row] = x;
  image.markedY[row] = y;
  image.markedLength[row] = length;
  image.markedWidth[row] = width;
  image.markedAngle[row] = angle;
  image.markedCount = std::max(image.markedCount, row + 1);
}

// The name is quoted and the numbers are written with fixed decimals. Longer numbers such as
// 12345.68 widen their field instead of being cut. Each line ends in a blank and CR LF.
TEST(ObjectListLineTest, ExactBytes) {
  EXPECT_EQ(FormatObjectListLine("A", 512.25, 100.5, 12, 4, 35.5),
            "'A'  512.25   100.50  12.0  4.0  35.5 \r\n");
  EXPECT_EQ(FormatObjectListLine("C/2023 A3", -3.125, 12345.678, 0, 0, -90),
            "'C/2023 A3'   -3.12  12345.68  0.0  0.0  -90.0 \r\n");
}

// The German locale writes a comma as the decimal mark; the line must still use '.' and parse
// back. The locale is restored before any assertion, so a failing ASSERT cannot leave later tests
// under it.
TEST(ObjectListLineTest, NumbersIgnoreTheUserLocale) {
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale";
  const std::string line = FormatObjectListLine("A", 1.5, 2.25, 3, 4, 5);
  const auto rows = ParseObjectList(line);
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(line, "'A'    1.50     2.25  3.0  4.0  5.0 \r\n");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_DOUBLE_EQ(rows[0].y, 2.25);
}

TEST(ObjectListParseTest, NamesAndNumbers) {
  struct Case {
    const char* what;
    std::string line;
    std::string name;
    double x, y, length, width, angle;
  };
  // Either quote character delimits a name; without quotes the first word is the name. Each number
  // takes only its readable start ("2,5" is 2, "5abc" is 5, "3e1" is 30). Missing or non-finite
  // numbers are 0. A leading blank gives an empty name while the numbers are still read.
  const std::vector<Case> cases = {
      {"single quotes", "'A'  512.25   100.50  12.0  4.0  35.5 \r\n", "A", 512.25, 100.5, 12, 4,
       35.5},
      {"double quotes", "\"A\"  512.25   100.50  12.0  4.0  35.5 \r\n", "A", 512.25, 100.5, 12, 4,
       35.5},
      {"unquoted word", "Comet 1 2 3 4 5\r\n", "Comet", 1, 2, 3, 4, 5},
      {"missing numbers are 0", "'B' 7.5 8\r\n", "B", 7.5, 8, 0, 0, 0},
      {"other quote inside", "\"it's\" 1 2 3 4 5\r\n", "it's", 1, 2, 3, 4, 5},
      {"unclosed quote", "'open name\r\n", "open name", 0, 0, 0, 0, 0},
      {"plus sign and junk", "X +1.5 2,5 3e1 -4 5abc\r\n", "X", 1.5, 2, 30, -4, 5},
      {"leading blank", " 1 2 3 4 5\r\n", "", 1, 2, 3, 4, 5},
      {"no finite numbers", "N nan inf -inf 1e999 NaN\r\n", "N", 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const auto rows = ParseObjectList(c.line);
    // ASSERT stops the test at the first case with the wrong row count, before rows[0] could be
    // read out of range.
    ASSERT_EQ(rows.size(), 1u) << c.what;
    EXPECT_EQ(rows[0].name, c.name) << c.what;
    EXPECT_DOUBLE_EQ(rows[0].x, c.x) << c.what;
    EXPECT_DOUBLE_EQ(rows[0].y, c.y) << c.what;
    EXPECT_DOUBLE_EQ(rows[0].length, c.length) << c.what;
    EXPECT_DOUBLE_EQ(rows[0].width, c.width) << c.what;
    EXPECT_DOUBLE_EQ(rows[0].angle, c.angle) << c.what;
  }
}

TEST(ObjectListParseTest, LineEndsAndTheEndOfTheList) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> names;
  };
  // CR LF, a lone CR and a lone LF all end a line. A line shorter than three characters, empty or
  // "ab", ends the list, so rows after it are dropped.
  const std::vector<Case> cases = {
      {"CR LF", "'A' 1 2 3 4 5\r\n'B' 1 2 3 4 5\r\n", {"A", "B"}},
      {"CR only", "'A' 1 2 3 4 5\r'B' 1 2 3 4 5\r'C' 1 2 3 4 5\r", {"A", "B", "C"}},
      {"LF only", "'A' 1 2 3 4 5\n'B' 1 2 3 4 5", {"A", "B"}},
      {"short line ends the list", "'A' 1 2 3 4 5\r\n\r\n'B' 1 2 3 4 5\r\n", {"A"}},
      {"two characters end it too", "'A' 1 2 3 4 5\r\nab\r\n'B' 1 2 3 4 5\r\n", {"A"}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (const auto& row : ParseObjectList(c.bytes)) names.push_back(row.name);
    EXPECT_EQ(names, c.names) << c.what;
  }
  // 130 well-formed lines read back as 100 rows: the parser keeps at most 100.
  std::string many;
  for (int i = 0; i < 130; ++i)
    many += FormatObjectListLine("o" + std::to_string(i), i, i, 1, 1, 0);
  EXPECT_EQ(ParseObjectList(many).size(), 100u);
}

// A 100 by 80 image of constant 10. The list file is found from directory plus baseName, so
// directory keeps its trailing backslash. Writing keep.txt creates the night folder that writes of
// the list depend on.
class ObjectListFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = MakeImage(100, 80, [](int, int) { return 10.f; });
    image_->directory = "C:\\night\\";
    image_->baseName = "m42_001";
    drive_.Write("night/keep.txt", "");
  }
  TempDrive drive_;
  std::unique_ptr<FitsImage> image_;
};

// The names cover the empty name, inner and outer blanks, leading blanks and '~' and '_'.
// ReadObjectListFile returns 0 when it reads the rows, and every name must come back byte for
// byte.
TEST_F(ObjectListFileTest, RoundTripOfEveryKindOfReportableName) {
  const std::vector<std::string> names = {"A",     "",        "  spaced  ", "     K20A01B", "00433",
                                          "~AZaz", "_QC0aEM", "0041P",      "VLM0001"};
  for (size_t i = 0; i < names.size(); ++i) {
    Mark(*image_, static_cast<int>(i), names[i], 10.25 + i, 20.5 + i, 12, 4, -35.5);
  }
  ASSERT_TRUE(image_->WriteObjectListFile());
  // A fresh image with only directory and baseName set: reading the list needs nothing else from
  // the image.
  FitsImage read;
  read.directory = image_->directory;
  read.baseName = image_->baseName;
  EXPECT_EQ(read.ReadObjectListFile(), 0);
  ASSERT_EQ(read.markedCount, static_cast<int>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(read.markedName[i], names[i]);
    EXPECT_DOUBLE_EQ(read.markedX[i], 10.25 + i);
    EXPECT_DOUBLE_EQ(read.markedY[i], 20.5 + i);
    EXPECT_DOUBLE_EQ(read.markedLength[i], 12);
    EXPECT_DOUBLE_EQ(read.markedWidth[i], 4);
    EXPECT_DOUBLE_EQ(read.markedAngle[i], -35.5);
  }
}

// A name that no MPC report can carry (a byte of UTF-8 or Latin-1, a NUL, a
// control character, punctuation, more than the 12 designation columns)
// refuses the whole list with a message that names it and its line: the
// image opens without marked objects, and nothing of the list goes on to
// be measured.
TEST_F(ObjectListFileTest, ANameNoReportCanCarryRefusesTheList) {
  struct Case {
    std::string name;
    std::string refusal;
  };
  const std::string taken =
      ", which an MPC report cannot carry: an object name takes only the letters A-Z and a-z, "
      "the digits, blanks, '~' and '_'";
  // Bytes outside the allowed set appear in the message as upper-case \xHH. The NUL case splits
  // its literal so the digits after \0 are not taken into the octal escape, and passes length 7 so
  // the NUL stays inside the string.
  const Case cases[] = {
      {"\xc3\x96LM0001", R"("\xC3\x96LM0001" holds the byte \xC3)" + taken},
      {"\xd6LM0001", R"("\xD6LM0001" holds the byte \xD6)" + taken},
      {std::string("VLM\0"
                   "001",
                   7),
       R"("VLM\x00001" holds the byte \x00)" + taken},
      {"VLM\x1b[2J", R"("VLM\x1B[2J" holds the byte \x1B)" + taken},
      {"VLM\t001", R"("VLM\x09001" holds the byte \x09)" + taken},
      {"C/2023 A3", R"("C/2023 A3" holds '/')" + taken},
      {"it's", R"("it's" holds ''')" + taken},
      {"   ", R"("   " holds only blanks)" + taken},
      {"VLM0001ABCDE1",
       R"("VLM0001ABCDE1" has 13 characters, which an MPC report cannot carry: its )"
       "designation columns hold 12 (blanks in front of a name count, blanks after it do not)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    drive_.Write("night/m42_001.xy", "'VLM0001'   40.50    60.50  0.0  3.0  0.0 \r\n" +
                                         FormatObjectListLine(c.name, 1, 2, 3, 4, 5));
    ScopedScriptedMessages messages;
    // An entry marked before the read must survive the refusal unchanged. The count is set because
    // Mark only raises it.
    Mark(*image_, 0, "kept", 5, 6, 0, 0, 0);
    image_->markedCount = 1;
    EXPECT_EQ(image_->ReadObjectListFile(), 1);
    EXPECT_EQ(image_->markedCount, 1);
    EXPECT_EQ(image_->markedName[0], "kept");
    ASSERT_EQ(messages->texts().size(), 1u);
    EXPECT_EQ(messages->texts()[0], "C:\\night\\m42_001.xy line 2: The object name " + c.refusal +
                                        "; the object list is not read");
  }
}

// Names that fill the 12 designation columns, with blanks in front of them
// or after them, are read back whole.
TEST_F(ObjectListFileTest, NamesThatFillTheDesignationColumnsAreRead) {
  // Five leading blanks plus seven characters, and twelve letters, both fill the 12 columns
  // exactly; trailing blanks beyond them do not count.
  const std::vector<std::string> names = {"     VLM0001", "ABCDEFGHIJKL", "     K19A12B   "};
  std::string bytes;
  for (const std::string& name : names) bytes += FormatObjectListLine(name, 1, 2, 3, 4, 5);
  drive_.Write("night/m42_001.xy", bytes);
  ScopedScriptedMessages messages;
  EXPECT_EQ(image_->ReadObjectListFile(), 0);
  EXPECT_TRUE(messages->texts().empty());
  ASSERT_EQ(image_->markedCount, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(image_->markedName[i], names[i]);
}

// A name holding both quote characters is wrapped in double quotes, with its own double quote
// written as a single quote. CR and LF become blanks, so the row stays on one line.
TEST_F(ObjectListFileTest, NamesThatCannotBeKeptWholeAreWrittenAsTheyCanBe) {
  EXPECT_EQ(FormatObjectListLine("both ' and \"", 1, 2, 3, 4, 5),
            "\"both ' and '\"    1.00     2.00  3.0  4.0  5.0 \r\n");
  EXPECT_EQ(FormatObjectListLine("two\r\nlines", 1, 2, 3, 4, 5),
            "'two  lines'    1.00     2.00  3.0  4.0  5.0 \r\n");
}

// A missing file returns 1 and leaves the list alone. An empty file also returns 1 but clears the
// list. An empty list writes an empty file, and an unwritable folder makes the write return false
// with a message naming the full path.
TEST_F(ObjectListFileTest, MissingEmptyAndUnwritableFiles) {
  Mark(*image_, 0, "kept", 5, 6, 0, 0, 0);
  EXPECT_EQ(image_->ReadObjectListFile(), 1);  // missing: list unchanged
  EXPECT_EQ(image_->markedCount, 1);
  drive_.Write("night/m42_001.xy", "");
  EXPECT_EQ(image_->ReadObjectListFile(), 1);
  EXPECT_EQ(image_->markedCount, 0);
  EXPECT_TRUE(image_->WriteObjectListFile());  // an empty list: an empty file
  EXPECT_EQ(drive_.Read("night/m42_001.xy"), "");

  ScopedScriptedMessages messages;
  image_->directory = "C:\\no such folder\\";
  EXPECT_FALSE(image_->WriteObjectListFile());
  EXPECT_EQ(messages->texts(),
            std::vector<std::string>{"Create file error ...C:\\no such folder\\m42_001.xy"});
}

// The object list follows the pixels to every file the image is saved as:
// after a flip the saved file's list holds the flipped positions, and a
// list that lies beside a file the save replaces is emptied when the image
// has no marked objects.
TEST_F(ObjectListFileTest, SavingWritesTheListBesideTheFile) {
  const std::string before = "'VLM0001'   40.50    60.50  0.0  3.0  0.0 \r\n";
  drive_.Write("night/m42_001.xy", before);
  ASSERT_EQ(image_->ReadObjectListFile(), 0);
  image_->FlipVertical();
  EXPECT_EQ(drive_.Read("night/m42_001.xy"), before);  // the file on disk is not flipped yet
  ASSERT_TRUE(image_->SaveFitsWithObjectList("C:\\night\\m42_001.fit"));
  EXPECT_EQ(drive_.Read("night/m42_001.xy"),
            "'VLM0001'   40.50    19.50  0.0  3.0  0.0 \r\n");  // 80 - 60.50
  ASSERT_TRUE(image_->SaveFitsWithObjectList("C:\\night\\copy.fit.obf"));
  EXPECT_EQ(drive_.Read("night/copy.xy"), drive_.Read("night/m42_001.xy"));

  image_->markedCount = 0;
  ASSERT_TRUE(image_->SaveFitsWithObjectList("C:\\night\\bare.fits"));
  EXPECT_FALSE(std::filesystem::exists(drive_.root() / "night" / "bare.xy"));
  ASSERT_TRUE(image_->SaveFitsWithObjectList("C:\\night\\copy.fits"));
  EXPECT_EQ(drive_.Read("night/copy.xy"), "");
}

// Path separators, each dot of a "..", the drive colon and the wildcard and quote characters
// become '_'. A single dot as in "v1.2" is kept. Each of the six characters of "..\\..\\" is
// replaced, giving "______evil".
TEST(ProfileFileStemTest, NamesStayInTheFolder) {
  struct Case {
    std::string name, stem;
  };
  for (const Case& c : std::vector<Case>{{"2023 AB", "2023 AB"},
                                         {"C/2023 A3", "C_2023 A3"},
                                         {"..\\..\\evil", "______evil"},
                                         {"../x", "___x"},
                                         {"a..b", "a__b"},
                                         {"v1.2", "v1.2"},
                                         {"D:name", "D_name"},
                                         {"a*b?c\"d<e>f|g", "a_b_c_d_e_f_g"}}) {
    EXPECT_EQ(ProfileFileStem(c.name), c.stem) << c.name;
  }
}

// A horizontal trail of 20 pixels, 3 rows thick, on a sky of 10.
class TrailProfileTest : public ::testing::Test {
 protected:
  // Trail pixels of 110 fill columns 40 to 59 and rows 29 to 31.
  void SetUp() override {
    image_ = MakeImage(100, 60, [](int x, int y) {
      return x >= 40 && x < 60 && y >= 29 && y <= 31 ? 110.f : 10.f;
    });
    image_->directory = "C:\\night\\";
    image_->baseName = "m42_001";
    image_->dateObs = "2021-03-15";
    image_->timeObs = "04:00:00.000";
    image_->exposure = 60;
    drive_.Write("night/keep.txt", "");
  }
  // Splits the text at each CR LF; the profile files it reads end every line, the last one
  // included, with CR LF.
  std::vector<std::string> CsvLines(const std::string& file) const {
    std::vector<std::string> lines;
    const std::string text = drive_.Read(file);
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find("\r\n", at);
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }
  TempDrive drive_;
  std::unique_ptr<FitsImage> image_;
};

// Centre 50 and length 20 give positions 0 to 20 for columns 40 to 60, and only column 60 lies
// outside the trail. The .txt holds the date, two times 60 s apart (the exposure) and a final
// value.
TEST_F(TrailProfileTest, ProfileOfAKnownTrail) {
  Mark(*image_, 0, "K21A00B", 50, 30, 20, 5, 0);
  ASSERT_TRUE(image_->ExportStreakProfile());
  const auto lines = CsvLines("night/K21A00B.csv");
  ASSERT_EQ(lines.size(), 21u);  // positions -10 .. 10
  int bright = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool onTrail = i < 20;  // columns 40 .. 59 of 40 .. 60
    // Width 5 gives k = truncate(floor(5 + 1) / 2) = 3: seven cross samples,
    // four of sky and three of trail; the smallest goes: (3 x 10 + 330) / 6.
    const std::string value = onTrail ? "   60.00" : "   10.00";
    EXPECT_EQ(lines[i], std::to_string(i) + ", " + value);
    bright += onTrail;
  }
  EXPECT_EQ(bright, 20);
  EXPECT_EQ(drive_.Read("night/K21A00B.txt"),
            "\"2021-03-15\"\r\n\"04:00:00.050\"\r\n\"04:01:00.050\"\r\n\"0.01\"\r\n");
}

TEST_F(TrailProfileTest, VerticalTrailAndSamplesOutsideTheImage) {
  // Two columns lit: at 90 degrees a cosine of about -5e-16 puts some
  // positions on column 9 instead of 10, as truncation towards 0 does.
  image_ = MakeImage(20, 20, [](int x, int) { return x == 9 || x == 10 ? 50.f : 10.f; });
  image_->directory = "C:\\night\\";
  image_->timeObs = "00:00:00.000";
  // Width 0: one cross sample, which stands for itself.
  Mark(*image_, 0, "V", 10, 2, 40, 0, 90);  // reaches far below and above
  ASSERT_TRUE(image_->ExportStreakProfile());
  const auto lines = CsvLines("night/V.csv");
  ASSERT_EQ(lines.size(), 41u);
  // Rows 2 + a for a = -20 .. 20; only rows 0 .. 19 lie in the image.
  for (int a = -20; a <= 20; ++a) {
    const int row = 2 + a;
    const std::string value = row >= 0 && row < 20 ? "   50.00" : "    0.00";
    EXPECT_EQ(lines[a + 20], std::to_string(a + 20) + ", " + value) << a;
  }
}

// NaN, infinity, negative, huge and far-away values must still give a sampling box inside the
// image, and the export must still succeed. markedCount is reset each time because Mark only
// raises it.
TEST_F(TrailProfileTest, BoxesFromOddNumbersStayInsideTheImage) {
  const double nan = std::nan(""), inf = HUGE_VAL;
  for (auto [x, y, length, width] : {std::array{nan, 30.0, 20.0, 5.0},
                                     {50.0, inf, 20.0, 5.0},
                                     {50.0, 30.0, nan, nan},
                                     {50.0, 30.0, -7.0, -3.0},
                                     {50.0, 30.0, 1e300, 2.0},
                                     {-1e12, 1e12, 30.0, 9.0}}) {
    image_->markedCount = 0;
    Mark(*image_, 0, "odd", x, y, length, width, 0);
    EXPECT_TRUE(image_->ExportStreakProfile()) << x << " " << y << " " << length << " " << width;
  }
}

// The marked name passes through ProfileFileStem, so the .csv lands inside the image's folder
// under the rewritten stem and nowhere above it.
TEST_F(TrailProfileTest, NameCannotLeaveTheFolder) {
  Mark(*image_, 0, "..\\..\\escape", 50, 30, 4, 3, 0);
  ASSERT_TRUE(image_->ExportStreakProfile());
  EXPECT_FALSE(drive_.Read("night/______escape.csv").empty());
  EXPECT_FALSE(std::filesystem::exists(drive_.root() / "escape.csv"));
}

// A start late in the day must be written as 24:00:00 and some milliseconds, not wrapped to 00:00.
// The near-30 ms match the shift of the test above, where .000 became .050: .980 plus .050 is
// 1.030. With exposure 0 the end line repeats the start line.
TEST_F(TrailProfileTest, StartTimeDoesNotWrapAtMidnight) {
  image_->timeObs = "23:59:59.980";
  image_->exposure = 0;
  const std::vector<double> profile = {1.5};
  ASSERT_TRUE(image_->WriteStreakProfileFiles("late", profile, 0));
  // The time text is read in single precision, good to a few milliseconds.
  const std::string text = drive_.Read("night/late.txt");
  ASSERT_EQ(text.size(), 54u);
  EXPECT_EQ(text.substr(0, 24), "\"2021-03-15\"\r\n\"24:00:00.");
  EXPECT_NEAR(std::stod(text.substr(24, 3)), 30, 4);
  EXPECT_EQ(text.substr(30, 16), text.substr(14, 16));  // exposure 0
  EXPECT_EQ(text.substr(46), "\"0.01\"\r\n");
  EXPECT_EQ(drive_.Read("night/late.csv"), "0,     1.50\r\n");
}

// The single message names the .txt and the call returns false.
TEST_F(TrailProfileTest, UnwritableFilesAreReported) {
  ScopedScriptedMessages messages;
  image_->directory = "C:\\missing\\";
  EXPECT_FALSE(image_->WriteStreakProfileFiles("x", {1.0}, 0));
  EXPECT_EQ(messages->texts(), std::vector<std::string>{"Open file error...C:\\missing\\x.txt"});
}

// An image with pixels but no marked object returns false without a message. An image without
// pixels returns false with "No image !", which is the only message of the two calls.
TEST_F(TrailProfileTest, NothingToExport) {
  ScopedScriptedMessages messages;
  EXPECT_FALSE(image_->ExportStreakProfile());  // no marked object
  FitsImage empty;
  EXPECT_FALSE(empty.ExportStreakProfile());
  EXPECT_EQ(messages->texts(), std::vector<std::string>{"No image !"});
}

}  // namespace
