// The observation's time: which header cards give it, and how a corrected
// date, start time and exposure reach the saved file and come back from it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "image/fits_image.h"
#include "image/observation_instant.h"
#include "platform/scripted_message_service.h"
#include "tests/image/fits_fixture.h"
#include "tests/support/fitsverify.h"
#include "tests/support/temp_drive.h"
#include "tests/support/wcs_evaluator.h"

using velmora::image::FitsImage;
using velmora::image::FitsLoadSettings;
using velmora::image::ObservationInstant;
using velmora::platform::ScopedScriptedMessages;
using namespace velmora::testing;

namespace {

class ObservationTime : public ::testing::Test {
 protected:
  bool Load(const std::vector<std::string>& cards, FitsImage& image) {
    std::vector<std::string> all = {NumberCard("SECPIX1", "1.5")};
    all.insert(all.end(), cards.begin(), cards.end());
    drive_.Write("obs.fit", ImageFile(16, 4, 3, all, Int16Data(std::vector<int>(12, 100))));
    return image.LoadFits("C:\\obs.fit", settings_);
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> texts = messages_->texts();
    messages_->Clear();
    return texts;
  }
  static std::string HeaderOf(const FitsImage& image) {
    return std::string(image.headerText.begin(), image.headerText.end());
  }

  TempDrive drive_;
  ScopedScriptedMessages messages_;
  FitsLoadSettings settings_;
};

// DATE says when the file was written. It gives the observation's date and
// time only when no card gives the start (DATE-OBS, DATE-BEG), in whatever
// order the cards come; DATE-AVG, the middle of the exposure, goes before it
// and is moved to the start. None of them raises a conflict warning then;
// a date taken from DATE is told.
TEST_F(ObservationTime, TheFileDateNeverStandsInForTheObservation) {
  const std::string kStartFromDate =
      " Warning !!  the start of the exposure is taken from DATE, when the file was written: "
      "the header has no DATE-OBS or DATE-BEG  ";
  const std::string kDateFromDate =
      " Warning !!  the date of the exposure is taken from DATE, when the file was written: "
      "the header has no DATE-OBS or DATE-BEG  ";
  struct Case {
    const char* name;
    std::vector<std::string> cards;
    const char* date;
    const char* time;
    const char* mpcDate;
    std::vector<std::string> messages = {};
  };
  const std::vector<Case> cases = {
      {"DATE after DATE-OBS",
       {TextCard("DATE-OBS", "2021-03-15T04:05:06"), TextCard("DATE", "2024-06-01T12:00:00"),
        NumberCard("EXPTIME", "0")},
       "2021-03-15",
       "04:05:06.00",
       "2021 03 15.17020834"},
      {"DATE before a DATE-OBS without time, TIME-OBS",
       {TextCard("DATE", "2024-06-01T12:00:00"), TextCard("DATE-OBS", "2021-03-15"),
        TextCard("TIME-OBS", "04:05:06"), NumberCard("EXPTIME", "0")},
       "2021-03-15",
       "04:05:06.00",
       "2021 03 15.17020834"},
      {"DATE after DATE-AVG and DATE-OBS",
       {TextCard("DATE-AVG", "2021-03-15T04:07:36"), TextCard("DATE-OBS", "2021-03-15T04:05:06"),
        TextCard("DATE", "2024-06-01T12:00:00"), NumberCard("EXPTIME", "300")},
       "2021-03-15",
       "04:05:06.00",
       "2021 03 15.17194445"},
      {"DATE-AVG alone is the middle",
       {TextCard("DATE", "2024-06-01T12:00:00"), TextCard("DATE-AVG", "2021-03-15T04:07:36"),
        NumberCard("EXPTIME", "300")},
       "2021-03-15",
       "04:05:06.00",
       "2021 03 15.17194445"},
      {"DATE-BEG after DATE and DATE-AVG",
       {TextCard("DATE", "2024-06-01T12:00:00"), TextCard("DATE-AVG", "2021-03-15T04:07:36"),
        TextCard("DATE-BEG", "2021-03-15T04:05:06"), NumberCard("EXPTIME", "300")},
       "2021-03-15",
       "04:05:06.00",
       "2021 03 15.17194445"},
      {"DATE-BEG is the start, whatever its comment",
       {TextCard("DATE-BEG", "2021-03-15T04:05:06", "Mid exposure?"), NumberCard("EXPTIME", "300")},
       "2021-03-15",
       "04:05:06.00",
       "2021 03 15.17194445"},
      {"DATE-OBS before DATE-BEG",
       {TextCard("DATE-OBS", "2021-03-15T04:05:06"), TextCard("DATE-BEG", "2024-06-01T12:00:00"),
        NumberCard("EXPTIME", "0")},
       "2021-03-15",
       "04:05:06.00",
       "2021 03 15.17020834"},
      {"DATE-BEG before DATE-OBS",
       {TextCard("DATE-BEG", "2024-06-01T12:00:00"), TextCard("DATE-OBS", "2021-03-15T04:05:06"),
        NumberCard("EXPTIME", "0")},
       "2021-03-15",
       "04:05:06.00",
       "2021 03 15.17020834"},
      {"DATE alone",
       {TextCard("DATE", "2021-03-15T04:05:06"), NumberCard("EXPTIME", "0")},
       "2021-03-15",
       "04:05:06.00",
       "2021 03 15.17020834",
       {kStartFromDate}},
      {"DATE with TIME-OBS",
       {TextCard("DATE", "2021-03-15T23:00:00"), TextCard("TIME-OBS", "04:05:06"),
        NumberCard("EXPTIME", "0")},
       "2021-03-15",
       "04:05:06.00",
       "2021 03 15.17020834",
       {kDateFromDate}},
  };
  for (const Case& c : cases) {
    FitsImage image;
    ASSERT_TRUE(Load(c.cards, image)) << c.name;
    EXPECT_EQ(Messages(), c.messages) << c.name;
    EXPECT_EQ(image.dateObs, c.date) << c.name;
    EXPECT_EQ(image.timeObs, c.time) << c.name;
    EXPECT_EQ(image.mpcDate, c.mpcDate) << c.name;
  }
}

// Date, start time and exposure corrected after loading (the date dialog
// writes them into the record) are written by Save in every card a reader
// takes them from, so the file reads back with them, without a warning,
// whatever form its cards had; the cards a FITS reader of other programs
// reads (MJD-OBS, DATE-AVG, the exposure) agree with them.
TEST_F(ObservationTime, CorrectedTimeSurvivesSaveAndReopen) {
  struct Case {
    const char* name;
    std::vector<std::string> cards;
    std::vector<std::string> messages;  // of the first load
  };
  const std::vector<Case> cases = {
      {"DATE-OBS with the time",
       {TextCard("DATE-OBS", "2021-03-15T04:05:06.789"), NumberCard("EXPTIME", "120")},
       {}},
      {"DATE-OBS of the middle",
       {TextCard("DATE-OBS", "2021-03-15T04:06:06", "Mid exposure"), NumberCard("EXPTIME", "120")},
       {}},
      {"DATE-OBS of the middle, said in lower case",
       {TextCard("DATE-OBS", "2021-03-15T04:06:06", "UTC date/time at mid-exposure"),
        NumberCard("EXPTIME", "120")},
       {}},
      {"time cards and exposure cards that disagree",
       {TextCard("DATE-OBS", "2021-03-15T04:05:06.789"), TextCard("TIME-OBS", "04:05:11"),
        NumberCard("EXPTIME", "120"), NumberCard("EXPOSURE", "60")},
       {" Warning !!  the start time cards disagree (DATE-OBS = '2021-03-15T04:05:06.789', "
        "TIME-OBS = '04:05:11'): the start of the exposure is not known  ",
        " Warning !!  the exposure cards disagree (EXPTIME = 120, EXPOSURE = 60): the exposure is "
        "not known  "}},
      {"old date form, TIME-OBS and UT",
       {TextCard("DATE-OBS", "15/03/96"), TextCard("TIME-OBS", "04:05:06"),
        TextCard("UT", "04:05:06"), NumberCard("EXPOSURE", "120")},
       {}},
      {"no date at all", {}, {" Warning !!  TIME error  ", " Warning !!  DATE error  "}},
      {"DATE-BEG, DATE-END and their MJD cards, DATE",
       {TextCard("DATE-BEG", "2021-03-15T04:05:06"), TextCard("DATE-END", "2021-03-15T04:07:06"),
        NumberCard("MJD-BEG", "59288.170208333"), NumberCard("MJD-END", "59288.171597222"),
        TextCard("DATE", "2021-03-15T04:07:30"), NumberCard("EXPTIME", "120")},
       {}},
      {"every other time card",
       {TextCard("DATE-OBS", "2021-03-15T04:05:06"), TextCard("DATE-AVG", "2021-03-15T04:06:06"),
        NumberCard("MJD-OBS", "59288.170208333"), NumberCard("EXPTIME", "120"),
        NumberCard("TEXPTIME", "120"), TextCard("SHUTOPEN", "2021-03-15 04:05:06"),
        TextCard("UTC-OBS", "04:05:06"), TextCard("DATE", "2021-03-16T10:00:00")},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FitsImage image;
    ASSERT_TRUE(Load(c.cards, image));
    EXPECT_EQ(Messages(), c.messages);
    image.dateObs = "2023-12-31";
    image.timeObs = "23:59:30.50";
    image.exposure = 240;
    ASSERT_TRUE(image.SaveFits("C:\\corrected.fit"));
    EXPECT_EQ(FitsverifyProblems(drive_.root() / "corrected.fit"), "");
    FitsImage again;
    ASSERT_TRUE(again.LoadFits("C:\\corrected.fit", settings_));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(again.dateObs, "2023-12-31");
    EXPECT_EQ(again.timeObs, "23:59:30.50");
    EXPECT_EQ(again.exposure, 240);
    EXPECT_EQ(again.mpcDate, "2024 01 01.00104746");
    const std::string header = HeaderOf(again);
    if (HeaderNumber(header, "MJD-OBS")) {
      EXPECT_NEAR(*HeaderNumber(header, "MJD-OBS"), 60309.0 + (23 * 3600 + 59 * 60 + 30.5) / 86400,
                  1e-9);
    }
    for (const char* card : {"EXPTIME", "EXPOSURE", "TEXPTIME"}) {
      if (HeaderNumber(header, card)) {
        EXPECT_EQ(*HeaderNumber(header, card), 240) << card;
      }
    }
    if (header.find("DATE-AVG") != std::string::npos) {
      EXPECT_NE(header.find("DATE-AVG= '2024-01-01T00:01:30.500'"), std::string::npos);
    }
    if (header.find("DATE-BEG") != std::string::npos) {
      EXPECT_NE(header.find("DATE-BEG= '2023-12-31T23:59:30.50'"), std::string::npos);
      EXPECT_NE(header.find("DATE-END= '2024-01-01T00:03:30.500'"), std::string::npos);
      EXPECT_NEAR(*HeaderNumber(header, "MJD-BEG"), 60309.0 + (23 * 3600 + 59 * 60 + 30.5) / 86400,
                  1e-9);
      EXPECT_NEAR(*HeaderNumber(header, "MJD-END"), 60310.0 + (3 * 60 + 30.5) / 86400, 1e-9);
    }
    // Saved again without a change, the cards stay as they are.
    ASSERT_TRUE(again.SaveFits("C:\\again.fit"));
    EXPECT_EQ(drive_.Read("again.fit").substr(0, header.size()).substr(0, 2880),
              header.substr(0, 2880));
  }
}

// A frame whose header gives no exposure card: DATE-END less the start
// (DATE-OBS or DATE-BEG) is its exposure. A corrected start moves the end
// with it, so the file reads back with the same exposure, and no exposure
// card is added (none of 0 s, which would date the middle at the start,
// and none beside the end that states it). A header that gives neither
// (XPOSURE is not read, MJD-END alone is not taken) keeps its end as it
// stands and gets no exposure it never stated.
TEST_F(ObservationTime, ACorrectedStartKeepsTheEndAndTheExposureTogether) {
  struct Case {
    const char* name;
    std::vector<std::string> cards;
    double exposure;  // as read, and again after the save; 0: none known
    const char* startCard;
    std::vector<std::string> endCards;  // in the saved header
    double mjdEnd;                      // 0: no MJD-END card
  };
  const std::vector<Case> cases = {
      {"DATE-BEG and DATE-END, MJD-END",
       {TextCard("DATE-BEG", "2021-03-15T04:05:06"), TextCard("DATE-END", "2021-03-15T04:07:06"),
        NumberCard("MJD-END", "59288.171597222"), NumberCard("XPOSURE", "120")},
       120,
       "DATE-BEG= '2021-03-15T04:05:08.00'",
       {"DATE-END= '2021-03-15T04:07:08.000'"},
       59288.171597222 + 2.0 / 86400},
      {"DATE-OBS and DATE-END to the millisecond, the start moved past the old end",
       {TextCard("DATE-OBS", "2021-03-15T03:05:06.250"),
        TextCard("DATE-END", "2021-03-15T03:07:36.750")},
       150.5,
       "DATE-OBS= '2021-03-15T04:05:08.00'",
       {"DATE-END= '2021-03-15T04:07:38.500'"},
       0},
      {"MJD-END alone",
       {TextCard("DATE-BEG", "2021-03-15T04:05:06"), NumberCard("MJD-END", "59288.171597222"),
        NumberCard("XPOSURE", "120")},
       0,
       "DATE-BEG= '2021-03-15T04:05:08.00'",
       {},
       59288.171597222},
      {"DATE-END with the date only",
       {TextCard("DATE-BEG", "2021-03-15T04:05:06"), TextCard("DATE-END", "2021-03-15")},
       0,
       "DATE-BEG= '2021-03-15T04:05:08.00'",
       {"DATE-END= '2021-03-15'"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FitsImage image;
    ASSERT_TRUE(Load(c.cards, image));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(image.KnowsExposure(), c.exposure != 0);
    EXPECT_NEAR(image.exposure, c.exposure, 1e-9);
    image.timeObs = "04:05:08.00";
    ASSERT_TRUE(image.SaveFits("C:\\corrected.fit"));
    EXPECT_EQ(FitsverifyProblems(drive_.root() / "corrected.fit"), "");
    FitsImage again;
    ASSERT_TRUE(again.LoadFits("C:\\corrected.fit", settings_));
    EXPECT_TRUE(Messages().empty());
    const std::string header = HeaderOf(again);
    EXPECT_NE(header.find(c.startCard), std::string::npos) << header;
    for (const std::string& card : c.endCards) {
      EXPECT_NE(header.find(card), std::string::npos) << header;
    }
    if (c.mjdEnd != 0) {
      EXPECT_NEAR(*HeaderNumber(header, "MJD-END"), c.mjdEnd, 1e-9);
    }
    for (const char* card : {"EXPTIME", "EXPOSURE", "TEXPTIME"}) {
      EXPECT_FALSE(HeaderNumber(header, card)) << card;
    }
    EXPECT_EQ(again.KnowsExposure(), c.exposure != 0);
    EXPECT_NEAR(again.exposure, c.exposure, 1e-9);
  }
}

// A DATE-END before the start gives no exposure: the reader warns of it as
// of an exposure card out of range.
TEST_F(ObservationTime, AnEndBeforeTheStartIsNoExposure) {
  FitsImage image;
  ASSERT_TRUE(Load(
      {TextCard("DATE-OBS", "2021-03-15T04:05:06"), TextCard("DATE-END", "2021-03-15T04:05:05")},
      image));
  EXPECT_EQ(Messages(), std::vector<std::string>{" Warning !!  EXPOSURE error  "});
  EXPECT_FALSE(image.KnowsExposure());
  EXPECT_EQ(image.exposure, 0);
}

// Of the time cards that state the start, the finest gives it when the
// others are it cut or rounded to their digits, whatever their order. Cards
// that state another time leave the start unknown, the load naming them:
// the time shown is the later card's, as before, but it dates nothing.
TEST_F(ObservationTime, TheFinestOfAgreeingTimeCardsIsTheStart) {
  struct Case {
    const char* name;
    std::vector<std::string> cards;
    const char* time;
    const char* disagreeing = nullptr;  // the cards the load names
  };
  const std::vector<Case> cases = {
      {"TIME-OBS and UT to the second after DATE-OBS",
       {TextCard("DATE-OBS", "2024-07-22T22:48:42.063"), TextCard("TIME-OBS", "22:48:42"),
        TextCard("UT", "22:48:42")},
       "22:48:42.06"},
      {"TIME-OBS rounded to the second",
       {TextCard("DATE-OBS", "2024-07-22T22:48:42.763"), TextCard("TIME-OBS", "22:48:43")},
       "22:48:42.76"},
      {"UT rounded to a tenth",
       {TextCard("DATE-OBS", "2024-07-22T22:48:42.06"), TextCard("UT", "22:48:42.1")},
       "22:48:42.06"},
      {"UT rounded past midnight",
       {TextCard("DATE-OBS", "2024-07-22T23:59:59.700"), TextCard("UT", "00:00:00")},
       "23:59:59.70"},
      {"UT in decimal hours to a hundredth of an hour",
       {TextCard("DATE-OBS", "2024-07-22T22:48:42.063"), NumberCard("UT", "22.81")},
       "22:48:42.06"},
      {"a finer DATE-OBS after TIME-OBS to the second",
       {TextCard("TIME-OBS", "22:48:42"), TextCard("DATE-OBS", "2024-07-22T22:48:42.063")},
       "22:48:42.06"},
      {"TIME-OBS a second later",
       {TextCard("DATE-OBS", "2024-07-22T22:48:42.063"), TextCard("TIME-OBS", "22:48:44")},
       "22:48:44.00",
       "DATE-OBS = '2024-07-22T22:48:42.063', TIME-OBS = '22:48:44'"},
      {"TIME-OBS as fine, another time",
       {TextCard("DATE-OBS", "2024-07-22T22:48:42.063"), TextCard("TIME-OBS", "22:48:42.500")},
       "22:48:42.50",
       "DATE-OBS = '2024-07-22T22:48:42.063', TIME-OBS = '22:48:42.500'"},
      {"a finer TIME-OBS another time than DATE-OBS to the second",
       {TextCard("DATE-OBS", "2024-07-22T12:00:00"), TextCard("TIME-OBS", "22:48:42.063")},
       "22:48:42.06",
       "DATE-OBS = '2024-07-22T12:00:00', TIME-OBS = '22:48:42.063'"},
      {"TIME-OBS cut and UT rounded to the millisecond, a millisecond apart",
       {TextCard("DATE-OBS", "2024-07-22"), TextCard("TIME-OBS", "22:48:42.063"),
        TextCard("UT", "22:48:42.064")},
       "22:48:42.06"},
      {"TIME-OBS cut and UT rounded to the second, across a minute",
       {TextCard("DATE-OBS", "2024-07-22"), TextCard("TIME-OBS", "22:48:59"),
        TextCard("UT", "22:49:00")},
       "22:49:00.00"},
      {"UT two milliseconds after a TIME-OBS to the millisecond",
       {TextCard("DATE-OBS", "2024-07-22"), TextCard("TIME-OBS", "22:48:42.063"),
        TextCard("UT", "22:48:42.065")},
       "22:48:42.06",
       "TIME-OBS = '22:48:42.063', UT = '22:48:42.065'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FitsImage image;
    ASSERT_TRUE(Load(c.cards, image));
    EXPECT_EQ(image.timeObs, c.time);
    EXPECT_EQ(image.dateObs, "2024-07-22");
    if (c.disagreeing == nullptr) {
      EXPECT_TRUE(Messages().empty());
      EXPECT_TRUE(image.KnowsStartTime());
    } else {
      EXPECT_EQ(Messages(),
                std::vector<std::string>{" Warning !!  the start time cards disagree (" +
                                         std::string(c.disagreeing) +
                                         "): the start of the exposure is not known  "});
      EXPECT_FALSE(image.KnowsStartTime());
    }
  }
}

// A file saved without a correction keeps its time cards byte for byte (a
// third decimal of the seconds included).
TEST_F(ObservationTime, UncorrectedTimeLeavesTheCards) {
  FitsImage image;
  ASSERT_TRUE(Load({TextCard("DATE-OBS", "2021-03-15T04:05:06.789", "Mid exposure"),
                    NumberCard("EXPTIME", "120")},
                   image));
  const std::string before = HeaderOf(image);
  ASSERT_TRUE(image.SaveFits("C:\\same.fit"));
  const std::string after = drive_.Read("same.fit");
  const std::size_t at = before.find("DATE-OBS");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(after.substr(at, 80), before.substr(at, 80));
  EXPECT_EQ(after.find("EXPTIME", 0), before.find("EXPTIME", 0));
}

// The start of the exposure of headers as other programs write them, as
// astropy reads it (astropy_date_cases.inc): DATE-OBS with and without its
// time, DATE-BEG, DATE-AVG and the MJD cards or not, time cards to the
// second after a start to the millisecond. The record keeps hundredths of
// a second; a header whose only date is DATE is read as DATE and says so.
// The exposure is the exposure card's, else DATE-END less the start.
TEST_F(ObservationTime, HeaderDatesReadAsAstropyReadsThem) {
  struct AstropyDateCase {
    const char* name;
    std::vector<std::string> cards;
    const char* date;
    const char* time;
    std::string fromFileDate;  // "", "date" or "start"
    double exposure;
  };
  const std::vector<AstropyDateCase> cases = {
#include "tests/image/astropy_date_cases.inc"
  };
  ASSERT_GE(cases.size(), 10u);
  for (const AstropyDateCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> cards;
    for (const std::string& card : c.cards) cards.push_back(RawCard(card));
    FitsImage image;
    ASSERT_TRUE(Load(cards, image));
    const std::vector<std::string> messages = Messages();
    const std::optional<double> read = ObservationInstant(image.dateObs, image.timeObs);
    const std::optional<double> astropy = ObservationInstant(c.date, c.time);
    ASSERT_TRUE(read && astropy) << image.dateObs << " " << image.timeObs;
    // Cut to hundredths, and a start moved from the middle in single
    // precision.
    EXPECT_NEAR(*read, *astropy, 0.011) << image.dateObs << "T" << image.timeObs;
    EXPECT_EQ(image.headerStatesDate && image.headerStatesTime, true);
    EXPECT_TRUE(image.KnowsExposure());
    EXPECT_NEAR(image.exposure, c.exposure, 1e-9);
    EXPECT_EQ(image.dateFromFileDate, !c.fromFileDate.empty());
    EXPECT_EQ(image.startFromFileDate, c.fromFileDate == "start");
    if (c.fromFileDate.empty()) {
      EXPECT_EQ(messages, std::vector<std::string>{});
      EXPECT_EQ(image.FileDateCaveat(), "");
    } else {
      const std::string caveat = "the " + c.fromFileDate +
                                 " of the exposure is taken from DATE, when the file was "
                                 "written: the header has no DATE-OBS or DATE-BEG";
      EXPECT_EQ(image.FileDateCaveat(), caveat);
      EXPECT_EQ(messages, std::vector<std::string>{" Warning !!  " + caveat + "  "});
    }
  }
}

// What the record knows of the observation: what the header states, and
// what was set since; the reader's stand-ins for missing cards are nothing.
// A save writes what the record knows into the header, which then states it.
TEST_F(ObservationTime, TheRecordKnowsWhatTheHeaderStatesOrWasSetSince) {
  struct Case {
    const char* name;
    std::vector<std::string> cards;
    bool date, time, exposure;
  };
  const std::vector<Case> cases = {
      {"everything",
       {TextCard("DATE-OBS", "2021-03-15T04:05:06"), NumberCard("EXPTIME", "0")},
       true,
       true,
       true},
      {"no card at all", {}, false, false, false},
      {"a date without a time", {TextCard("DATE-OBS", "2021-03-15")}, true, false, false},
      {"a time without a date", {TextCard("TIME-OBS", "04:05:06")}, false, true, false},
      {"an exposure beyond a day",
       {TextCard("DATE-OBS", "2021-03-15T04:05:06"), NumberCard("EXPTIME", "90000")},
       true,
       true,
       false},
      {"a date past the report's years",
       {TextCard("DATE-OBS", "9999-12-31T23:59:59"), NumberCard("EXPTIME", "60")},
       false,
       true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FitsImage image;
    ASSERT_TRUE(Load(c.cards, image));
    Messages();
    EXPECT_EQ(image.KnowsDate(), c.date);
    EXPECT_EQ(image.KnowsStartTime(), c.time);
    EXPECT_EQ(image.KnowsExposure(), c.exposure);
    // Set by the user, each is known, and stays so through a save.
    image.dateObs = "2023-12-31";
    image.timeObs = "23:59:30.50";
    image.exposure = 240;
    EXPECT_TRUE(image.KnowsDate() && image.KnowsStartTime() && image.KnowsExposure());
    ASSERT_TRUE(image.SaveFits("C:\\known.fit"));
    EXPECT_TRUE(image.KnowsDate() && image.KnowsStartTime() && image.KnowsExposure());
    FitsImage again;
    ASSERT_TRUE(again.LoadFits("C:\\known.fit", settings_));
    EXPECT_TRUE(again.KnowsDate() && again.KnowsStartTime() && again.KnowsExposure());
  }
}

}  // namespace
