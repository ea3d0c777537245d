/*
 * Tests how StarMatcher::LoadCatalogList reads a star list from a temporary drive and how it
 * refuses a bad list or choice. Two list forms are covered: one with a header and fixed-column
 * star lines, and one with "#RA" and "#DEC" lines. StarLine and Header build text in the fixed
 * columns the reader expects. The fixture gives each test its own temporary drive and scripted
 * messages; those record the texts shown and answer file-open requests queued in advance with
 * QueueOpenFiles. Each test writes a file, builds a matcher for one catalogue choice, loads it,
 * then checks the matcher's tables and the recorded texts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/scripted_message_service.h"
#include "stars/star_matcher.h"
#include "temp_drive.h"

namespace velmora::stars {
namespace {

// Degrees per radian, so the matcher's angles in radians can be compared with degree values.
constexpr double kRadToDeg = 57.2957795130823;

// A star line of the catalogue download's layout (93 characters with the
// line feed).
std::string StarLine(int number, int raH, int raM, double raS, char sign, int decD, int decM,
                     double decS, double magnitude, double x, double y) {
  // Leaves room past the usual line, since the bracketed fields grow when their values need more
  // than five characters.
  char line[160];
  // With values that fit their widths, the number modulo 10000 ends in column 52 and x and y fill
  // columns 54-70. For example, x = 100.5 is written as "  100.50" in columns 54-61.
  std::snprintf(line, sizeof line,
                "%012d  %02d %02d %06.3f  %c%02d %02d %05.2f  %5.2f %4d %8.2f %8.2f     (%5.2f)  "
                "(%5.2f) \n",
                100000 + number, raH, raM, raS, sign, decD, decM, decS, magnitude, number % 10000,
                x, y, x - 1000, y - 1000);
  return line;
}

// The five header lines. "camera" plus 47 spaces, and "chip" plus 49, both come to 53 characters,
// so their two pixel values land in columns 54-70, the columns of a star line's x and y.
std::string Header(const std::string& centreRa = "12 30 00.000",
                   const std::string& centreDec = "-05 15 30.00", double cameraX = 1024,
                   double cameraY = 768) {
  char camera[100], chip[100];
  std::snprintf(camera, sizeof camera, "camera%47s%8.2f %8.2f\n", "", cameraX, cameraY);
  std::snprintf(chip, sizeof chip, "chip%49s%8.2f %8.2f\n", "", cameraX, cameraY);
  const std::string decText =
      (centreDec[0] == '-' ? centreDec : " " + centreDec);  // column 28 blank in the north
  return "Exposure      2026-03-01 22:10:05.00  60.0\n"
         "Center        " +
         centreRa + "  " + decText + "\n" + "Axis          " + centreRa + "  " + decText + "\n" +
         camera + chip;
}

class CatalogListTest : public ::testing::Test {
 protected:
  // The lambda captures its own copy of the settings, so the callback still works after this call
  // returns. Only the reference catalogue id differs from the defaults.
  std::unique_ptr<StarMatcher> Matcher(int choice) {
    MatchSettings settings;
    settings.referenceCatalogId = choice;
    return std::make_unique<StarMatcher>([settings] { return settings; });
  }
  testing::TempDrive drive;
  platform::ScopedScriptedMessages messages;
};

// The Gaia list is found by appending ".gaia" to the image path, so "C:\obs\img1" reads the file
// written as obs/img1.gaia.
TEST_F(CatalogListTest, GaiaListWithCentreCameraAndThreeStars) {
  drive.Write("obs/img1.gaia",
              Header() + StarLine(1, 12, 29, 40.5, '-', 5, 10, 3.25, 14.2, 100.5, 200.25) +
                  StarLine(2, 12, 30, 1.0, '+', 0, 1, 0.5, 16.75, 900, 40) +
                  StarLine(3, 12, 31, 0, '-', 5, 20, 0, 18.6, -12.5, 1500.75));
  auto m = Matcher(kCatalogGaia);
  ASSERT_EQ(m->LoadCatalogList("C:\\obs\\img1", false), 0);
  EXPECT_TRUE(messages->texts().empty());
  EXPECT_EQ(m->catalogStarCount, 3);
  EXPECT_EQ(m->listFileName, "C:\\obs\\img1.gaia");
  // 12h 30m is 12.5 hours, times 15 degrees per hour, which gives 187.5 degrees.
  EXPECT_NEAR(m->centreRa * kRadToDeg, 187.5, 1e-4);
  EXPECT_NEAR(m->centreDec * kRadToDeg, -(5 + 15 / 60.0 + 30 / 3600.0), 1e-5);
  EXPECT_DOUBLE_EQ(m->cameraX, 1024);
  EXPECT_DOUBLE_EQ(m->cameraY, 768);
  EXPECT_NEAR(m->raRad[0] * kRadToDeg, 15 * (12 + 29 / 60.0 + 40.5 / 3600), 1e-9);
  EXPECT_NEAR(m->decRad[0] * kRadToDeg, -(5 + 10 / 60.0 + 3.25 / 3600), 1e-9);
  EXPECT_NEAR(m->decRad[1] * kRadToDeg, 1 / 60.0 + 0.5 / 3600, 1e-9);
  EXPECT_FLOAT_EQ(m->magnitude[1], 16.75f);
  EXPECT_FLOAT_EQ(m->sourceX[0], 100.5f);
  EXPECT_FLOAT_EQ(m->sourceY[0], 200.25f);
  // After loading, the working positions equal the x and y read (-12.5, 1500.75), not the
  // bracketed x - 1000 and y - 1000 fields.
  EXPECT_FLOAT_EQ(m->workX[2], -12.5f);
  EXPECT_FLOAT_EQ(m->workY[2], 1500.75f);
}

TEST_F(CatalogListTest, CatFormLineRules) {
  struct Case {
    const char* name;
    std::string text;
    int result;
    int stars;
    std::string message = "Center not found in to C:\\list.cat";  // when refused
  };
  const std::string star = StarLine(1, 1, 2, 3, '+', 4, 5, 6, 15, 10, 20);
  // The loop turns every "\n" into "\r\n". Stepping from p + 2 passes over both the inserted "\r"
  // and the "\n" just found; for example, "ab\n" becomes "ab\r\n" and the next search starts at
  // index 4.
  std::string crlf = Header() + star + star;
  for (size_t p = crlf.find('\n'); p != std::string::npos; p = crlf.find('\n', p + 2)) {
    crlf.insert(p, "\r");
  }
  const Case cases[] = {
      {"a blank line after the header ends the list", Header() + "\n" + star + star, 0, 0},
      {"a short line ends the list", Header() + star + "short\n" + star, 0, 1},
      {"lines with a blank column 52 are skipped", Header() + star + "comment line\n" + star, 0, 2},
      {"carriage returns and line feeds", crlf, 0, 2},
      {"a star line beyond 499 characters is cut, not split",
       Header() + star.substr(0, 92) + std::string(600, 'x') + "\n" + star, 0, 2},
      {"no Center line", "Exposure x\n" + star, 1, 0},
      // Columns 53-70 hold the pixel position; the star match file needs the
      // rest of the 80.
      {"a star line too short to hold a star refuses the list",
       Header() + star + star.substr(0, 70) + "\n" + star, 1, 0,
       "The star list C:\\list.cat cannot be used: its line 7 is a star line of 70 characters, "
       "and a star line holds 80 or more (the pixel position in columns 53-70)"},
      {"a star line of 79 characters too", Header() + star.substr(0, 79) + "\n", 1, 0,
       "The star list C:\\list.cat cannot be used: its line 6 is a star line of 79 characters, "
       "and a star line holds 80 or more (the pixel position in columns 53-70)"},
  };
  // Messages are cleared and a new matcher is built for each case, so back() is that case's last
  // text and no count carries over.
  for (const Case& c : cases) {
    drive.Write("list.cat", c.text);
    messages->Clear();
    auto m = Matcher(kCatalogUserList);
    messages->QueueOpenFiles({"C:\\list.cat"});
    EXPECT_EQ(m->LoadCatalogList("C:\\img", false), c.result) << c.name;
    EXPECT_EQ(m->catalogStarCount, c.stars) << c.name;
    if (c.result == 1) {
      EXPECT_EQ(messages->texts().back(), c.message) << c.name;
    }
  }
}

// A centre of exactly zero hours and zero degrees must load without any message, like any other
// centre.
TEST_F(CatalogListTest, CentreAtZeroHoursZeroDegreesIsValid) {
  drive.Write("zero.gaia", Header("00 00 00.000", "+00 00 00.00") +
                               StarLine(1, 0, 0, 1, '+', 0, 0, 1, 15, 10, 20));
  auto m = Matcher(kCatalogGaiaOther);
  EXPECT_EQ(m->LoadCatalogList("C:\\zero", false), 0);
  EXPECT_EQ(m->catalogStarCount, 1);
  EXPECT_TRUE(messages->texts().empty());
}

// One star more than the table holds is written, and star k has x = k. The last kept sourceX
// equals kMaxCatalogStars, which shows the first stars are kept and the extra one is dropped.
TEST_F(CatalogListTest, KeepsTheFirst15000Stars) {
  std::string text = Header();
  for (int k = 1; k <= kMaxCatalogStars + 1; ++k) {
    text += StarLine(k, 10, 0, 0, '+', 10, 0, 0, 15, k, 2 * k);
  }
  drive.Write("big.gaia", text);
  auto m = Matcher(kCatalogGaia);
  EXPECT_EQ(m->LoadCatalogList("C:\\big", true), 0);
  EXPECT_EQ(m->catalogStarCount, kMaxCatalogStars);
  EXPECT_FLOAT_EQ(m->sourceX[kMaxCatalogStars - 1], float(kMaxCatalogStars));
}

TEST_F(CatalogListTest, CooForm) {
  const std::string star = StarLine(1, 3, 20, 10, '-', 12, 30, 15, 13.5, 55, 66);
  std::string text = "#RA        05 30 12.5 and more text to be long enough\r\n" + star;
  // Swaps the star line's final line feed for "\r\n", like the lines around it.
  text.replace(text.size() - 1, 1, "\r\n");
  text += "#DEC       -10 20 30.5 and more text to be long enough\r\n";
  text += "#RA        07 00 00.0 and more text to be long enough\r\n";
  // This line is too short for a star, so the star after it is never read and the count stays 1.
  text += std::string(39, 'y') + "\r\n" + star;  // a 39-character line ends the list
  drive.Write("field.COO", text);
  auto m = Matcher(kCatalogUserList);
  // Set beforehand so the check below shows that this form leaves the camera position alone.
  m->cameraX = 7;
  messages->QueueOpenFiles({"C:\\field.COO"});
  ASSERT_EQ(m->LoadCatalogList("C:\\img", false), 0);
  EXPECT_EQ(m->catalogStarCount, 1);
  EXPECT_NEAR(m->centreRa * kRadToDeg, 105.0, 1e-4);  // the later "#RA " line
  EXPECT_NEAR(m->centreDec * kRadToDeg, -(10 + 20 / 60.0 + 30.5 / 3600), 1e-5);
  EXPECT_NEAR(m->decRad[0] * kRadToDeg, -(12 + 30 / 60.0 + 15 / 3600.0), 1e-9);
  EXPECT_FLOAT_EQ(m->sourceX[0], 55);
  EXPECT_EQ(m->cameraX, 7);  // no camera line in this form
}

TEST_F(CatalogListTest, ChoicesAndRefusals) {
  struct Case {
    const char* name;
    int choice;
    bool quiet;
    std::vector<std::vector<std::string>> picks;
    int result;
    std::vector<std::string> texts;
  };
  const std::string gaiaMissing =
      "Stars list GAIA catalog Not found...\n\n Reload GAIA stars catalog or modify setup "
      "default catalog ";
  const std::string select = "select stars list file coordinate ... ";
  // 101 names, one more than the 100 the refusal allows.
  std::vector<std::string> tooMany(101, "C:\\a.cat");
  const Case cases[] = {
      {"no catalogue", 0, false, {}, 1, {" Setup No  default catalog  ???  "}},
      {"PPMXL", 1, true, {}, 1, {"oblsolete catalog PPMXL "}},
      {"GAIA list missing, quiet", 3, true, {}, 1, {}},
      {"GAIA list missing", 5, false, {}, 1, {gaiaMissing}},
      {"user list in automatic processing",
       4,
       true,
       {},
       1,
       {"Open and Process is not compatible to Generic Catalog\n\n modify setup default catalog "}},
      {"user list, picker cancelled", 4, false, {{}}, 1, {select}},
      {"user list, two files", 4, false, {{"C:\\a.cat", "C:\\b.cat"}}, 1, {select}},
      {"user list, unreadable file",
       4,
       false,
       {{"C:\\missing.cat"}},
       1,
       {select, "Stars list open error ???"}},
      {"user list, more files than the table holds",
       4,
       false,
       {tooMany},
       1,
       {select, "Too many files selected: at most 100 files "}},
      {"a choice without a list", 2, false, {}, 1, {"Impossibile aprire..."}},
  };
  for (const Case& c : cases) {
    messages->Clear();
    // Each pick answers one open request; an empty pick stands for a cancelled picker.
    for (const auto& pick : c.picks) messages->QueueOpenFiles(pick);
    auto m = Matcher(c.choice);
    m->catalogStarCount = 12;  // a table from an earlier load
    EXPECT_EQ(m->LoadCatalogList("C:\\img", c.quiet), c.result) << c.name;
    EXPECT_EQ(messages->texts(), c.texts) << c.name;
    // A user list asked for interactively clears the earlier count even when refused. It opens
    // exactly one picker, which offers the list patterns and "*.*" and allows several files.
    if (c.choice == kCatalogUserList && !c.quiet) {
      EXPECT_EQ(m->catalogStarCount, 0) << c.name;
      ASSERT_EQ(messages->openRequests().size(), 1u) << c.name;
      const auto& filters = messages->openRequests()[0].filters;
      ASSERT_EQ(filters.size(), 2u);
      EXPECT_EQ(filters[0].patterns, "*.cat;*.coo;*.ppmxl;*.gaia");
      EXPECT_EQ(filters[1].patterns, "*.*");
      EXPECT_TRUE(messages->openRequests()[0].multiple);
    }
  }
}

}  // namespace
}  // namespace velmora::stars
