#include "app/core/centroid_setup.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <optional>
#include <sstream>

#include "centroid/run_state.h"
#include "centroid/setup_input.h"
#include "platform/scripted_message_service.h"
#include "platform/win_file.h"
#include "restricted_child.h"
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

// A file that is there but cannot be read may hold the user's values: it is
// named, the defaults are shown in its place and it is kept, never taken
// for a missing one and written over with the defaults (a file without read
// permission but with write permission would have been).
TEST_F(CentroidSetupTest, AFileThatCannotBeReadIsNamedAndKept) {
  CentroidSetup own = Defaults();
  own.texts[3] = "2.0";
  drive_.Write("CODE/centroid.setup", FormatCentroidSetup(own));
  const fs::path file = drive_.root() / "CODE/centroid.setup";
  fs::permissions(file, fs::perms::owner_write);
  CentroidSetup setup;
  std::optional<std::string> refusal;
  {
    velmora::testing::ThreadBoundByFilePermissions bound;
    ASSERT_TRUE(bound.holds());
    EXPECT_FALSE(LoadCentroidSetup(setup));
    refusal = CentroidSetupReadRefusal();
  }
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(setup, Defaults());
  EXPECT_EQ(File(), FormatCentroidSetup(own));
  EXPECT_EQ(messages_->texts(),
            std::vector<std::string>{
                "C:\\CODE\\centroid.setup is not read: permission denied; the default centroid "
                "parameters are shown, and Spotwell measures nothing until it can be read"});
  EXPECT_EQ(refusal,
            "C:\\CODE\\centroid.setup is not read: permission denied; Spotwell "
            "measures nothing with it");
  // Readable or missing, it gives no refusal.
  EXPECT_EQ(CentroidSetupReadRefusal(), std::nullopt);
  fs::remove(file);
  EXPECT_EQ(CentroidSetupReadRefusal(), std::nullopt);
}

// A symbolic link whose file is gone (its disk not mounted, the file moved)
// is no missing setup: the defaults written over it would measure with
// another gain and other apertures. It is named with where it points, and
// kept.
TEST_F(CentroidSetupTest, ALinkToAFileThatIsGoneIsNamedAndKept) {
  const fs::path file = drive_.root() / "CODE/centroid.setup";
  const fs::path gone = drive_.root() / "elsewhere/centroid.setup";
  fs::create_directories(file.parent_path());
  fs::create_symlink(gone, file);
  CentroidSetup setup;
  EXPECT_FALSE(LoadCentroidSetup(setup));
  EXPECT_EQ(setup, Defaults());
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(fs::read_symlink(file), gone);
  EXPECT_FALSE(fs::exists(gone));
  const std::string named = "C:\\CODE\\centroid.setup is not read: it is a symbolic link to " +
                            gone.string() + ", which is not there";
  EXPECT_EQ(
      messages_->texts(),
      std::vector<std::string>{named + "; the default centroid parameters are shown, and Spotwell "
                                       "measures nothing until it can be read"});
  EXPECT_EQ(CentroidSetupReadRefusal(), named + "; Spotwell measures nothing with it");
}

// Spotwell reads ten records and stops on a file of fewer: a file cut short
// is refused before anything runs, naming the records it lacks. An empty one
// gives way to the defaults, as a missing one does.
TEST_F(CentroidSetupTest, ASetupCutShortIsRefusedNamingTheMissingRecords) {
  const auto linesOf = [](size_t count) {
    std::string bytes;
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
      const size_t end = kDefaultFile.find('\n', at) + 1;
      bytes += kDefaultFile.substr(at, end - at);
      at = end;
    }
    return bytes;
  };
  const std::string refused = "C:\\CODE\\centroid.setup is cut short: it holds ";
  const std::string measuresNothing = "; Spotwell measures nothing with it";
  const struct Case {
    std::string bytes;
    std::optional<std::string> refusal;
  } cases[] = {
      {linesOf(3),
       refused +
           "3 of the 10 records Spotwell reads; records 4 to 10 are missing (the default gain, "
           "the wraparound threshold, the SNR threshold, the trail rejection threshold "
           "(Chauvenet limits), the smallest aperture (tenths of a pixel), the largest aperture "
           "(tenths of a pixel) and the aperture step (tenths of a pixel))" +
           measuresNothing},
      {linesOf(9),
       refused +
           "9 of the 10 records Spotwell reads; record 10 is missing (the aperture step (tenths "
           "of a pixel))" +
           measuresNothing},
      // The last record without its line end is a record all the same.
      {linesOf(9) + "1         step", std::nullopt},
      {linesOf(8) + "60", refused +
                              "9 of the 10 records Spotwell reads; record 10 is missing "
                              "(the aperture step (tenths of a pixel))" +
                              measuresNothing},
      {linesOf(10), std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    drive_.Write("CODE/centroid.setup", c.bytes);
    EXPECT_EQ(CentroidSetupReadRefusal(), c.refusal) << c.bytes;
    EXPECT_EQ(File(), c.bytes);
  }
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

// A value Spotwell would refuse is named in Spotwell's words with its range,
// and the value the record held before (when good) or the default stands.
TEST_F(CentroidSetupTest, AValueOutOfRangeIsNamedAndTheLastGoodValueOrTheDefaultStands) {
  struct Case {
    std::size_t record;
    std::string value, previous, shown, message;
  } cases[] = {
      {3, "250", "", "1.620",
       "Setup error: record 4 of the setup file C:\\CODE\\centroid.setup gives the default gain "
       "250; it must be from 0.01 to 100"},
      {3, "0.001", "2.5", "2.5",
       "Setup error: record 4 of the setup file C:\\CODE\\centroid.setup gives the default gain "
       "0.001; it must be from 0.01 to 100"},
      {8, "999", "500", "60",  // the previous value is no better: the default
       "Setup error: record 9 of the setup file C:\\CODE\\centroid.setup gives the largest "
       "aperture (tenths of a pixel) 999; it must be from 10 to 300"},
      {1, "11", "2.0", "2.0",
       "Setup error: record 2 of the setup file C:\\CODE\\centroid.setup gives the inner edge "
       "of the sky annulus (aperture radii) 11; it must be from 0 to 10"},
  };
  for (const Case& c : cases) {
    messages_->Clear();
    CentroidSetup edited = Defaults();
    edited.texts[5] = "4.0";  // a good value beside it is read as written
    edited.texts[c.record] = c.value;
    drive_.Write("CODE/centroid.setup", FormatCentroidSetup(edited));
    const std::string onDisk = File();
    CentroidSetup setup;
    if (!c.previous.empty()) setup.texts[c.record] = c.previous;
    EXPECT_TRUE(LoadCentroidSetup(setup)) << c.value;
    EXPECT_EQ(setup.texts[c.record], c.shown) << c.value;
    EXPECT_EQ(setup.texts[5], "4.0") << c.value;
    EXPECT_EQ(messages_->texts(), std::vector<std::string>{c.message}) << c.value;
    EXPECT_EQ(File(), onDisk) << "the file is the user's: it is not rewritten";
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
  // The rest of the long line, " \r\n", is a blank record: read as 0, which
  // is below the outer edge's range, so the default stands in its place;
  // so does the rejection threshold, which the shift gives the 0.0 of the
  // wraparound threshold.
  EXPECT_EQ(setup.texts[2], "3.5");
  EXPECT_EQ(setup.texts[3], "1.5");
  EXPECT_EQ(setup.texts[6], "10.0");
  EXPECT_EQ(messages_->texts(),
            (std::vector<std::string>{
                "Setup error: record 3 of the setup file C:\\CODE\\centroid.setup gives the "
                "outer edge of the sky annulus (aperture radii) 0 (blank); it must be from 0.1 "
                "to 10",
                "Setup error: record 7 of the setup file C:\\CODE\\centroid.setup gives the "
                "trail rejection threshold (Chauvenet limits) 0.0; it must be from 0.1 to "
                "1000"}));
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

TEST_F(CentroidSetupTest, ProblemsNameTheValueAndWhatSpotwellTakes) {
  struct Case {
    std::size_t field;
    const char* text;
    const char* problem;  // empty: accepted
  } cases[] = {
      {3, "2.5", ""},
      {3, "-1",
       "Default gain: \"-1\" cannot be written to the setup file as it is: a value has no sign, "
       "blank or comma"},
      {3, "0.001", "Default gain: \"0.001\" is out of range: it must be from 0.01 to 100"},
      {3, "1.6200", "Default gain: \"1.6200\" is longer than the 5 characters Spotwell reads"},
      {3, "two", "Default gain: \"two\" is not a number"},
      {8, "999",
       "Maximum aperture size (tenths of a pixel): \"999\" is out of range: it must be "
       "from 10 to 300"},
      {8, "1000",
       "Maximum aperture size (tenths of a pixel): \"1000\" is longer than the 3 "
       "characters Spotwell reads"},
      {7, "2.5", "Minimum aperture size (tenths of a pixel): \"2.5\" is not a whole number"},
      {0, ".MAYBE.", "Verbose mode: \".MAYBE.\" is neither .TRUE. nor .FALSE."},
      {4, " 10",
       "Wraparound threshold: \" 10\" cannot be written to the setup file as it is: a "
       "value has no sign, blank or comma"},
      {1, "3.5", "Sky annulus inner radius \"3.5\" must be below Sky annulus outer radius \"3.5\""},
  };
  for (const Case& c : cases) {
    CentroidSetup setup = Defaults();
    setup.texts[c.field] = c.text;
    int field = -1;
    EXPECT_EQ(CentroidSetupProblem(setup, &field), c.problem) << c.field << " " << c.text;
    EXPECT_EQ(field, *c.problem ? static_cast<int>(c.field) : -1) << c.text;
  }
}

// What the dialog lets through, Spotwell reads as it was typed; what
// Spotwell refuses, the dialog does not let through.
TEST_F(CentroidSetupTest, TheDialogsRulesAndSpotwellsAgree) {
  const std::vector<std::string> candidates = {
      "",      "0",   "0.0",  "0.005",  "0.01",    "0.1", "1",   "1.5",  "2.56", "3.5",
      "9",     "10",  "10.1", "99.99",  "100",     "101", "300", "301",  "999",  "1000",
      "50",    "51",  "5",    "-1",     "-50",     "+2",  "1e3", "1.5.", ".5",   "65536",
      "99999", "abc", "12 ",  ".TRUE.", ".FALSE.", "T",   "x"};
  int accepted = 0;
  for (std::size_t field = 0; field < CentroidSetup::kCount; ++field) {
    for (const std::string& text : candidates) {
      CentroidSetup setup = Defaults();
      setup.texts[field] = text;
      const bool dialog_accepts = CentroidSetupProblem(setup).empty();
      drive_.Write("CODE/centroid.setup", FormatCentroidSetup(setup));
      std::ostringstream err;
      bool spotwell_accepts = true;
      velmora::spotwell::Settings read;
      try {
        read = velmora::spotwell::ReadSetup(err);
      } catch (const velmora::spotwell::Stop&) {
        spotwell_accepts = false;
      }
      if (!dialog_accepts) continue;
      ++accepted;
      EXPECT_TRUE(spotwell_accepts) << field << " \"" << text << "\"";
      if (!spotwell_accepts) continue;
      const double typed =
          field == 0 ? (text[0] == '.' ? text[1] == 'T' : text[0] == 'T') : std::stod(text);
      const double values[] = {read.verbose ? 1.0 : 0.0, read.inneredge,       read.outeredge,
                               read.gaindefault,         read.wrapthreshold,   read.snrthreshold,
                               read.chauvthreshold,      double(read.minaper), double(read.maxaper),
                               double(read.stepaper)};
      EXPECT_EQ(values[field], static_cast<double>(static_cast<float>(typed)))
          << field << " \"" << text << "\"";
    }
  }
  EXPECT_GT(accepted, 50);
}

}  // namespace
