#include "app/core/centroid_setup.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>

#include "platform/scripted_message_service.h"
#include "platform/win_file.h"
#include "temp_drive.h"

namespace fs = std::filesystem;
using namespace velmora::app;
using velmora::platform::ScopedScriptedMessages;
using velmora::testing::TempDrive;

namespace {

const std::string kDefaultFile =
    ".FALSE.   verbose mode \r\n"
    "1.5       inner edge of sky annulus in units of aperture radii \r\n"
    "3.5       outer edge of sky annulus in units of aperture radii \r\n"
    "1.620     default gain (1.62 = SNIFS)\r\n"
    "0.0       wraparound threshold \r\n"
    "3.0       SNR threshold \r\n"
    "10.0      automatic rejection threshold on trail length, width, angle (#times "
    "Chauvenet)\r\n"
    "20        minimum aperture size (tenths of a pixel) \r\n"
    "60        maximum aperture size (tenths of a pixel) \r\n"
    "1         aperture step size (tenths of a pixel) \r\n";

CentroidSetup Defaults() {
  CentroidSetup setup;
  SetDefaultCentroidSetup(setup);
  return setup;
}

class CentroidSetupTest : public ::testing::Test {
 protected:
  std::string File() const { return drive_.Read("CODE/centroid.setup"); }
  TempDrive drive_;
  ScopedScriptedMessages messages_;
};

TEST_F(CentroidSetupTest, DefaultsAreWrittenAsTheTenLinesByteForByte) {
  EXPECT_EQ(FormatCentroidSetup(Defaults()), kDefaultFile);
  EXPECT_TRUE(SaveCentroidSetup(Defaults()));
  EXPECT_EQ(File(), kDefaultFile);
  EXPECT_TRUE(messages_->texts().empty());
}

TEST_F(CentroidSetupTest, OnlyTheValuePartIsWrittenInTenColumns) {
  struct Case {
    std::string text;
    std::string field;  // the first characters of line 1 up to the comment
  } cases[] = {
      {"-1.5", "          "},         {"+2", "          "},    {"2.5 extra", "2.5       "},
      {"2.5,0", "2.5       "},        {"3\r\n", "3         "}, {"1234567890", "1234567890"},
      {"123456789012", "1234567890"},  // never more than the ten columns
      {"1.5\xC3\xA9", "1.5       "},  {"", "          "},
  };
  for (const Case& c : cases) {
    CentroidSetup setup = Defaults();
    setup.texts[0] = c.text;
    std::string bytes = FormatCentroidSetup(setup);
    EXPECT_EQ(bytes.substr(0, 10 + 13), c.field + "verbose mode ") << c.text;
  }
}

TEST_F(CentroidSetupTest, DefaultsRoundTripThroughTheFile) {
  ASSERT_TRUE(SaveCentroidSetup(Defaults()));
  CentroidSetup setup;
  EXPECT_TRUE(LoadCentroidSetup(setup));
  EXPECT_EQ(setup, Defaults());
  EXPECT_EQ(setup.texts[1], "1.5");
}

TEST_F(CentroidSetupTest, MissingOrEmptyFileGivesTheDefaultsWrittenToTheFile) {
  CentroidSetup setup;
  setup.texts[0] = "left over";
  EXPECT_FALSE(LoadCentroidSetup(setup));
  EXPECT_EQ(setup, Defaults());
  EXPECT_EQ(File(), kDefaultFile);

  drive_.Write("CODE/centroid.setup", "");
  setup.texts[0] = "left over";
  EXPECT_FALSE(LoadCentroidSetup(setup));
  EXPECT_EQ(setup, Defaults());
  EXPECT_EQ(File(), kDefaultFile);
  EXPECT_TRUE(messages_->texts().empty());
}

TEST_F(CentroidSetupTest, UnusableMinimumApertureRestoresAndRewritesTheDefaults) {
  for (std::string value : {"0", "0.0", "abc", "", "-0"}) {
    CentroidSetup edited = Defaults();
    edited.texts[1] = "2.0";
    edited.texts[7] = value;
    drive_.Write("CODE/centroid.setup", FormatCentroidSetup(edited));
    CentroidSetup setup;
    EXPECT_FALSE(LoadCentroidSetup(setup)) << value;
    EXPECT_EQ(setup, Defaults()) << value;
    EXPECT_EQ(File(), kDefaultFile) << value;
  }
}

TEST_F(CentroidSetupTest, AShortFileRepeatsItsLastLine) {
  std::string seven = kDefaultFile.substr(0, kDefaultFile.find("20        "));
  drive_.Write("CODE/centroid.setup", seven);
  CentroidSetup setup;
  EXPECT_TRUE(LoadCentroidSetup(setup));
  EXPECT_EQ(setup.texts[6], "10.0");
  EXPECT_EQ(setup.texts[7], "10.0");
  EXPECT_EQ(setup.texts[9], "10.0");
  EXPECT_EQ(File(), seven);  // accepted, so not rewritten
}

TEST_F(CentroidSetupTest, LinesAreReadUpToTheirFirstBlankOrWhole) {
  CentroidSetup exact = Defaults();
  exact.texts[0] = "1234567890";
  std::string bytes = FormatCentroidSetup(exact);
  // A line without a blank keeps its line end.
  bytes.replace(bytes.find("60 "), bytes.find("\r\n", bytes.find("60 ")) + 2 - bytes.find("60 "),
                "60\r\n");
  drive_.Write("CODE/centroid.setup", bytes);
  CentroidSetup setup;
  EXPECT_TRUE(LoadCentroidSetup(setup));
  EXPECT_EQ(setup.texts[0], "1234567890verbose");  // ten characters meet the comment
  EXPECT_EQ(setup.texts[8], "60\r\n");
  // Written again, the line end is not part of the value.
  EXPECT_EQ(FormatCentroidSetup(setup).substr(0, 10), "1234567890");
}

TEST_F(CentroidSetupTest, AnOverlongLineIsReadAsTwoRecords) {
  std::string bytes = kDefaultFile;
  std::size_t second = bytes.find("1.5 ");
  bytes.insert(second, std::string(255, 'x') + " \r\n");  // 258 characters without a line end
  drive_.Write("CODE/centroid.setup", bytes);
  CentroidSetup setup;
  LoadCentroidSetup(setup);
  EXPECT_EQ(setup.texts[1], std::string(255, 'x'));
  EXPECT_EQ(setup.texts[2], "");  // the rest of the long line: " \r\n" before its blank
  EXPECT_EQ(setup.texts[3], "1.5");
}

TEST_F(CentroidSetupTest, NumbersAreReadTheSameInAnyLocale) {
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale";
  CentroidSetup edited = Defaults();
  edited.texts[7] = "0.5";
  drive_.Write("CODE/centroid.setup", FormatCentroidSetup(edited));
  CentroidSetup setup;
  bool loaded = LoadCentroidSetup(setup);
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_TRUE(loaded);
  EXPECT_EQ(setup.texts[7], "0.5");
}

TEST_F(CentroidSetupTest, TheFileIsTheSameForEverySpellingOfItsName) {
  // An existing file under another case is read, and replaced in place.
  drive_.Write("code/CENTROID.SETUP", kDefaultFile);
  CentroidSetup setup;
  ASSERT_TRUE(LoadCentroidSetup(setup));
  setup.texts[5] = "5.0";
  ASSERT_TRUE(SaveCentroidSetup(setup));
  EXPECT_EQ(std::distance(fs::directory_iterator(drive_.root()), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(drive_.root() / "code"), fs::directory_iterator()),
            1);
  std::optional<std::string> seen = velmora::platform::ReadWholeFile("C:\\CODE\\Centroid.setup");
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen, FormatCentroidSetup(setup));
  EXPECT_NE(seen->find("5.0       SNR threshold"), std::string::npos);
}

TEST_F(CentroidSetupTest, AFileThatCannotBeWrittenIsReportedAndTheTextsKept) {
  fs::create_directories(drive_.root() / "CODE/centroid.setup/blocker");
  CentroidSetup setup = Defaults();
  setup.texts[0] = ".TRUE.";
  EXPECT_FALSE(SaveCentroidSetup(setup));
  EXPECT_EQ(messages_->texts(),
            std::vector<std::string>{"error create c:\\CODE\\centroid.setup ! "});
  EXPECT_EQ(setup.texts[0], ".TRUE.");
}

}  // namespace
