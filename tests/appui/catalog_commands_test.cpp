// The catalogue and online-service commands of an open image, with the
// services on a local fixture and the web pages recorded instead of opened:
// the GAIA extraction (automatic and through its dialog), the sky-survey
// request, the known-object lookup's refusals and the matching command's
// first checks.
#include "app/ui/catalog/catalog_commands.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/ui/catalog/catalog_extraction_dialog.h"
#include "app/ui/catalog/coordinate_masks.h"
#include "app/ui/catalog/field_center_confirm_dialog.h"
#include "app/ui/catalog/field_center_dialog.h"
#include "app/ui/catalog/known_object_dialog.h"
#include "app/ui/catalog/sky_survey_dialog.h"
#include "app/ui/star_tools/matching_dialog.h"
#include "app/ui/window/application.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "app/ui/window/main_window.h"
#include "app_fixture.h"
#include "fixture_http_server.h"
#include "gaia_answer.h"
#include "platform/browser.h"
#include "platform/scripted_message_service.h"
#include "platform/win_file.h"
#include "temp_drive.h"
#include "test_fits.h"

namespace fs = std::filesystem;
using namespace velmora;
using namespace velmora::app;
using velmora::platform::ScopedBrowserRecorder;

namespace {

using velmora::app::testing::WhenModal;
using velmora::app::testing::WhenShown;

// Looks up a dialog's control by object name and type; findChild searches all descendants and
// returns null when no child has both that name and that type.
template <typename T>
T* Control(QWidget* dialog, const char* name) {
  return dialog->findChild<T*>(name);
}

// Each test gets a 200 x 100 frame opened at start-up with fixed scale, centre and sky position.
// The archive address is pointed at a local HTTP server whose answers the test controls, and a
// browser recorder collects the pages the commands would open.
class CatalogCommands : public velmora::app::testing::AppFixture {
 protected:
  // Set in the constructor so it is already in place when AppFixture::SetUp runs; the frame is
  // then opened here through InitInstance with its path as the only argument.
  CatalogCommands() { startWithoutArguments = false; }
  // The base setup must run first, because app, drive and messages are used from the next line on.
  void SetUp() override {
    AppFixture::SetUp();
    velmora::testing::TestFitsSpec spec;
    spec.width = 200;
    spec.height = 100;
    spec.values.assign(200 * 100, 1000.0);  // an even sky: no stars to find
    // The extraction tests read these cards back: EXPTIME 60.0 becomes the exposure text "060.0",
    // and the RA card becomes the centre text "12:30:00.000".
    spec.cards = {"DATE-OBS= '2024-03-01T21:30:00'", "EXPTIME =                 60.0",
                  "RA      = '12:30:00.000'", "DEC     = '+05:30:00.00'"};
    velmora::testing::WriteTestFits(drive.root() / "night" / "m1.fit", spec);
    // The file was written under drive.root() but is opened by its C: path, so that path leads to
    // the temporary drive's root.
    EXPECT_TRUE(app->InitInstance({"C:\\night\\m1.fit"}));
    doc = app->ActiveDocument();
    ASSERT_NE(doc, nullptr);
    // The fields are overwritten after loading so that every test starts from the same solution.
    // The centre pixel 100, 50 is the middle of the 200 x 100 frame, and 187.5 degrees divided by
    // 15 gives 12.5 h, which is 12:30:00 in RA, the same as the RA card; 5.5 degrees is +05:30.
    image::FitsImage& image = doc->image;
    image.scaleX = image.scaleY = 1.5;
    image.centreX = 100;
    image.centreY = 50;
    image.raDeg = 187.5;
    image.decDeg = 5.5;
    // Rebuilds the working RA/Dec texts from the degrees just set; the load-time texts are then
    // copied from them so that both agree.
    image.UpdateCoordinateTexts();
    image.raTextAtLoad = image.raWorkText;
    image.decTextAtLoad = image.decWorkText;
    // The GAIA commands accept this value; GaiaCommandRefusesTheObsoleteCatalogue sets 1 instead
    // and expects a refusal.
    app->settings.referenceCatalog = 3;
    // The "Use Last" refusal names C:\night\default.gaia, so this folder is where default.gaia is
    // looked for.
    app->lastImageFolder = "C:\\night\\";
    // Only the archive goes to the local server; the two survey hosts are never contacted, because
    // the sky-survey test only records the page address built from them.
    ServiceAddresses().esaArchive = server.address();
    ServiceAddresses().esoDss = "http://eso.test";
    ServiceAddresses().stsciDss = "http://stsci.test";
    // Drops anything said while the frame was opening, so each test's message checks see only its
    // own messages.
    messages->Clear();
  }
  // ServiceAddresses() is shared state. It is reset before the base teardown so that no later test
  // inherits the address of a server that dies with this fixture.
  void TearDown() override {
    ServiceAddresses() = OnlineServiceAddresses();
    AppFixture::TearDown();
  }

  // The handler behind server. With refuse set, the body is a single error line. Otherwise it is a
  // two-star table, one star exactly at the frame centre and one 0.01 degrees off in both axes,
  // followed by extraRows. In both cases the reply carries the current status.
  velmora::testing::FixtureResponse Answer(const velmora::testing::FixtureRequest&) {
    velmora::testing::FixtureResponse response;
    response.body = refuse ? "ERROR: service unavailable\n"
                           : velmora::testing::GaiaAnswer(
                                 {{"1", 187.5, 5.5, 0, 0, 12.0}, {"2", 187.51, 5.51, 0, 0, 14.0}}) +
                                 extraRows;
    response.status = status;
    return response;
  }

#ifdef VELMORA_SAMPLE_NIGHT
  // The first frame of the sample night opened as C:\obs\f1.fit, with its
  // catalogue star list beside it when asked.
  ImageDocument* OpenSampleFrame(bool withItsList) {
    // std::filesystem::copy_file throws if the target already exists, so this is meant to be
    // called once per test.
    const fs::path night = VELMORA_SAMPLE_NIGHT;
    fs::create_directories(drive.root() / "obs");
    fs::copy_file(night / "night1_01.fit", drive.root() / "obs" / "f1.fit");
    // Without the list beside the frame, matching has to get its catalogue another way; the
    // failed-match test writes its own f1.gaia before opening.
    if (withItsList) fs::copy_file(night / "night1_01.gaia", drive.root() / "obs" / "f1.gaia");
    return app->OpenDocumentFile("C:\\obs\\f1.fit");
  }
#endif

  // Members are built in declaration order, so refuse, status and extraRows exist before server
  // starts and can call Answer.
  ScopedBrowserRecorder browser;
  bool refuse = false;
  int status = 200;       // of the service's answer
  std::string extraRows;  // after the two stars of the answer
  velmora::testing::FixtureHttpServer server{[this](const auto& r) { return Answer(r); }};
  ImageDocument* doc = nullptr;
};

// With automatic processing on, no dialog is shown. The list is written beside the frame, and
// default.gaia is written in the same folder for "Use Last". There is exactly one request, to the
// synchronous query path, and it carries the centre formatted to three decimals, as
// "187.500,5.500".
TEST_F(CatalogCommands, AutomaticExtractionWritesTheListAndItsDefaultCopySilently) {
  app->automaticProcessing = 1;
  ASSERT_TRUE(doc->ExtractGaiaCatalog());
  EXPECT_TRUE(fs::exists(drive.root() / "night" / "m1.gaia"));
  EXPECT_TRUE(fs::exists(drive.root() / "night" / "default.gaia"));
  EXPECT_TRUE(messages->texts().empty());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path(), "/tap-server/tap/sync");
  EXPECT_NE(server.requests()[0].query().at("QUERY").find("187.500,5.500"), std::string::npos);
  EXPECT_EQ(doc->catalogQuery.exposureText, "060.0");
  EXPECT_EQ(doc->catalogQuery.centreRaText, "12:30:00.000");

  // A refused download keeps the list an earlier download made.
  const std::string before = drive.Read("night/m1.gaia");
  refuse = true;
  EXPECT_FALSE(doc->ExtractGaiaCatalog());
  EXPECT_EQ(drive.Read("night/m1.gaia"), before);
  EXPECT_TRUE(fs::exists(drive.root() / "night" / "default.gaia"));

  // Without an earlier list, nothing is left behind.
  fs::remove(drive.root() / "night" / "m1.gaia");
  EXPECT_FALSE(doc->ExtractGaiaCatalog());
  EXPECT_FALSE(fs::exists(drive.root() / "night" / "m1.gaia"));
}

TEST_F(CatalogCommands, TheStarListIsTakenOnlyFromASuccessfulAnswerAndOddRowsAreCounted) {
  // WhenModal only arranges a reaction to the next modal dialog, so the lambda has to be called
  // before each ExtractGaiaCatalog that opens the dialog.
  auto loadStars = [] {
    WhenModal([](QWidget* dialog) { Control<QPushButton>(dialog, "loadStarsButton")->click(); });
  };
  // A service in trouble that still sends a table: no list is made of it.
  status = 500;
  loadStars();
  EXPECT_FALSE(doc->ExtractGaiaCatalog());
  EXPECT_FALSE(fs::exists(drive.root() / "night" / "m1.gaia"));
  // One message: the count, and why no list came.
  ASSERT_EQ(messages->texts().size(), 1u);
  // rfind(prefix, 0) == 0 is a starts-with test; the text after the prefix is left free.
  EXPECT_EQ(messages->texts()[0].rfind("    0 catalog stars extract to Internet \n\n"
                                       "GAIA service refused the query (HTTP status 500):\n",
                                       0),
            0u)
      << messages->texts()[0];
  // A good answer with two rows that are no star rows: the stars are taken
  // and the rows left out are counted.
  status = 200;
  // Both extra rows fail as star rows: one has the word "north" in the declination field and the
  // other stops after two fields. The two good stars are still taken, the two bad rows are
  // counted, and the message quotes the first one left out.
  extraRows = "3,187.52,north,0,0,13\n4,187.53\n";
  messages->Clear();
  loadStars();
  EXPECT_TRUE(doc->ExtractGaiaCatalog());
  EXPECT_TRUE(fs::exists(drive.root() / "night" / "m1.gaia"));
  ASSERT_EQ(messages->texts().size(), 1u);
  EXPECT_EQ(messages->texts()[0],
            "    2 catalog stars extract to Internet \n\n2 rows of the answer were no star rows "
            "and were left out; the first, row 4 (text in the position):\n3,187.52,north,0,0,13");
}

TEST_F(CatalogCommands, ALookupThatGetsNoAnswerSaysWhyWithTheCount) {
  // The service's host takes no connection (as without a network).
  {
    // The server lives only inside this block, so after it closes its address points at a port
    // nobody listens on, and the connection is refused at once.
    velmora::testing::FixtureHttpServer gone(
        [](const auto&) { return velmora::testing::FixtureResponse{}; });
    ServiceAddresses().esaArchive = gone.address();
  }
  WhenModal([](QWidget* dialog) { Control<QPushButton>(dialog, "loadStarsButton")->click(); });
  EXPECT_FALSE(doc->ExtractGaiaCatalog());
  ASSERT_EQ(messages->texts().size(), 1u);
  const std::string text = messages->texts()[0];
  EXPECT_EQ(text.rfind("    0 catalog stars extract to Internet \n\nGAIA service not reached: ", 0),
            0u)
      << text;
  // The transport's own words follow, naming the place it could not reach.
  EXPECT_NE(text.find("127.0.0.1"), std::string::npos) << text;
  // The failure kept on the document is the message without its count line, starting at "GAIA
  // service".
  EXPECT_EQ(doc->catalogQuery.downloadFailure, text.substr(text.find("GAIA service")));
}

TEST_F(CatalogCommands, PreviewOpensTheQueryAndWritesTheCentreCards) {
  // Checks what the dialog starts with (title, the list it will create, the masked RA) before
  // switching to preview, which clears the extract box.
  WhenModal([](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Reading GAIA Catalog");
    EXPECT_EQ(Control<QLineEdit>(dialog, "requestEdit")->text(), "Create   C:\\night\\m1.gaia");
    EXPECT_EQ(Control<QLineEdit>(dialog, "raEdit")->displayText(), "12:30:00.000");
    Control<QCheckBox>(dialog, "previewCheck")->click();
    EXPECT_FALSE(Control<QCheckBox>(dialog, "extractCheck")->isChecked());
    Control<QPushButton>(dialog, "loadStarsButton")->click();
  });
  EXPECT_TRUE(doc->ExtractGaiaCatalog());
  ASSERT_EQ(browser.addresses().size(), 1u);
  // The recorded page is the same query path on the local server, with its parameters after the
  // "?".
  EXPECT_EQ(browser.addresses()[0].rfind(server.address() + "/tap-server/tap/sync?", 0), 0u);
  EXPECT_TRUE(server.requests().empty());  // a preview downloads nothing
  // headerText holds raw bytes; it is copied into a string so the RA card can be searched for as
  // text.
  const std::string header(doc->image.headerText.begin(), doc->image.headerText.end());
  EXPECT_NE(header.find("RA      = '12:30:00.000'"), std::string::npos);
}

TEST_F(CatalogCommands, EveryFieldOfTheExtractionDialogShowsItsTextWhole) {
  std::vector<std::string> cut;
  WhenModal([&cut](QWidget* dialog) {
    // Lets the dialog finish its layout first; otherwise contentsRect widths could still be those
    // from before the dialog was shown.
    QApplication::processEvents();
    // The 19-character text is the longest one checked, so it puts the width test under the most
    // strain.
    EXPECT_EQ(Control<QLineEdit>(dialog, "midEdit")->text().size(), 19);
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
      // Hidden edits have no width that matters and would be reported as cut.
      if (!edit->isVisible()) continue;
      // The room inside the frame and the line edit's own margins.
      const int room = edit->contentsRect().width() - 4;
      // An edit counts as cut when its displayed text, measured in its own font, is wider than its
      // usable room. The first cut edit, with its name, is reported after the dialog closes.
      if (edit->fontMetrics().horizontalAdvance(edit->displayText()) > room) {
        cut.push_back(edit->objectName().toStdString() + ": " + edit->displayText().toStdString());
      }
    }
    // Leaving through Exit makes ExtractGaiaCatalog return false without a download.
    Control<QPushButton>(dialog, "exitButton")->click();
  });
  EXPECT_FALSE(doc->ExtractGaiaCatalog());
  EXPECT_TRUE(cut.empty()) << (cut.empty() ? "" : cut.front());
}

// Each refusal must leave the modal dialog on screen. The two refusals come in click order: first
// the empty declination (no sign), then the date written with slashes while a masked declination
// with a sign is in place.
TEST_F(CatalogCommands, LoadStarsKeepsTheDialogOpenOnAMissingSignOrDate) {
  WhenModal([this](QWidget* dialog) {
    auto* dec = Control<QLineEdit>(dialog, "decEdit");
    dec->setText("");
    Control<QPushButton>(dialog, "loadStarsButton")->click();
    EXPECT_TRUE(dialog->isVisible());
    Control<QLineEdit>(dialog, "dateEdit")->setText("2024/03/01");
    // SetMaskedText fills the edit through its input mask, so the digits land in the masked
    // positions, giving +05:30:00.00.
    SetMaskedText(dec, "+05300000");
    static_cast<CatalogExtractionDialog*>(dialog)->ReadControls();
    Control<QPushButton>(dialog, "loadStarsButton")->click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(messages->texts(), (std::vector<std::string>{"Declination valid sign only  + or - ",
                                                           "Date format error ( aaa-mm-gg ) "}));
    Control<QPushButton>(dialog, "exitButton")->click();
  });
  EXPECT_FALSE(doc->ExtractGaiaCatalog());
  // No refusal may reach the network, either on a click or on the final Exit.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(CatalogCommands, GaiaCommandRefusesTheObsoleteCatalogue) {
  app->settings.referenceCatalog = 1;
  // Every catalogue and star command has to be registered with the frame before the menu path can
  // be tested.
  for (int id : {kCmdCatalogGaia, kCmdStarFinding, kCmdMatching, kCmdFindKnownObject,
                 kCmdDigitalSkySurvey}) {
    EXPECT_NE(frame().Action(id), nullptr) << id;
  }
  // RunCommand goes through the frame's menu action rather than through doc directly, so it also
  // checks that the command reaches the active document.
  frame().RunCommand(kCmdCatalogGaia);  // through the menu, on the active image
  EXPECT_EQ(messages->texts(),
            std::vector<std::string>{"GAIA is not the default catalog in the setup menu"});
}

TEST_F(CatalogCommands, SkySurveySaveAndRefusedSize) {
  WhenModal([](QWidget* dialog) {
    // The width starts at 5.0. Changing it to 20.0 shows up as x=20.0 in the page, the height is
    // left alone and shows as y=2.5, and the + sign of the declination is escaped as %2B.
    EXPECT_EQ(Control<QLineEdit>(dialog, "widthEdit")->text(), "5.0");
    Control<QLineEdit>(dialog, "widthEdit")->setText("20.0");
    Control<QPushButton>(dialog, "saveButton")->click();
  });
  EXPECT_TRUE(doc->RequestSkySurveyImage());
  ASSERT_EQ(browser.addresses().size(), 1u);
  EXPECT_EQ(browser.addresses()[0],
            "http://eso.test/dss/dss/image?ra=12:30:00.000&dec=%2B05:30:00.00&equinox=J2000&x=20.0&"
            "y=2.5&Sky-Survey=DSS2&mime-type=gz-fits");
  WhenModal([](QWidget* dialog) {
    // A height of 60 is refused before any page is built, so the browser log still holds only the
    // page from the first request.
    Control<QLineEdit>(dialog, "heightEdit")->setText("60");
    Control<QPushButton>(dialog, "viewButton")->click();
  });
  EXPECT_FALSE(doc->RequestSkySurveyImage());
  EXPECT_EQ(messages->texts(), std::vector<std::string>{"Invalid X or Y dimension"});
  EXPECT_EQ(browser.addresses().size(), 1u);
}

TEST_F(CatalogCommands, KnownObjectNeedsAnObservatoryCodeAndOpensTheCheckerPage) {
  // With code "000" the lookup stops before any dialog, with a message asking for a code in the
  // setup.
  doc->image.observatoryCode = "000";
  EXPECT_FALSE(doc->FindKnownObject());
  EXPECT_EQ(messages->texts(),
            std::vector<std::string>{"Code Observer not found \n Insert code in to Setup Dialog"});
  doc->image.observatoryCode = "A12";
  WhenModal([](QWidget* dialog) {
    // The lookup dialog shows RA with spaces, 12 30 00.000, where the other dialogs use colons.
    // The checker page is recorded, and leaving through Exit still makes FindKnownObject return
    // false.
    EXPECT_EQ(Control<QLineEdit>(dialog, "raEdit")->text(), "12 30 00.000");
    Control<QPushButton>(dialog, "checkerButton")->click();
    Control<QPushButton>(dialog, "exitButton")->click();
  });
  EXPECT_FALSE(doc->FindKnownObject());
  EXPECT_EQ(browser.addresses(),
            std::vector<std::string>{"http://www.minorplanetcenter.net/cgi-bin/checkmp.cgi"});
}

// Builds a JSON answer with one ephemeris entry; the caller's text is spliced in as the fields of
// its "median" object.
std::string ScoutAnswer(const std::string& median) {
  return "{\"signature\":{\"source\":\"NASA/JPL Scout API\",\"version\":\"1.3\"},"
         "\"tdes\":\"P21abcd\",\"eph\":[{\"time\":\"2024-03-01 21:30\",\"median\":{" +
         median + "},\"sigma-pos\":\"12.3\"}]}";
}

// The body is captured by value, so the handler keeps its own copy after the argument is gone and
// answers every request with it.
velmora::testing::FixtureHttpServer::Handler Serve(std::string body) {
  return [body](const velmora::testing::FixtureRequest&) {
    velmora::testing::FixtureResponse response;
    response.body = body;
    return response;
  };
}

// The answered position, 187.5 / +5.5, is exactly the frame's centre, so the mark lands on pixel
// 100, 50. Since no matching has run, a position warning comes before the coordinates.
TEST_F(CatalogCommands, ScoutLookupMarksTheObjectAtTheImageCentre) {
  velmora::testing::FixtureHttpServer scout(Serve(
      ScoutAnswer("\"ra\":\"187.5\",\"dec\":\"+5.5\",\"rate\":\"40.0\",\"pa\":\"90.0\",\"vmag\":"
                  "\"20.1\"")));
  ServiceAddresses().scout = scout.address();
  doc->image.observatoryCode = "A12";
  doc->image.objectName = "P21abcd";
  doc->image.mpcDate = "2024 03 01.89652778";
  doc->image.mpcDateLater = "2024 03 01.89722222";
  WhenModal([](QWidget* dialog) { Control<QPushButton>(dialog, "scoutButton")->click(); });
  EXPECT_TRUE(doc->FindKnownObject());
  ASSERT_EQ(scout.requests().size(), 1u);
  EXPECT_EQ(scout.requests()[0].path(), "/scout.api");
  const auto texts = messages->texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Matching alignment not run...  possible position error");
  EXPECT_EQ(texts[1].rfind(" x=     100\n y=      50 \n\n RA  = 12:30:00", 0), 0u) << texts[1];
  EXPECT_EQ(doc->image.knownObjectShown, 1);
  EXPECT_EQ(doc->image.knownObjectX, 100);
  EXPECT_EQ(doc->image.knownObjectY, 50);
  EXPECT_EQ(doc->image.knownObjectRate, 40.0);
  EXPECT_EQ(app->currentObjectName, "P21abcd");
}

TEST_F(CatalogCommands, TheFieldCentreStaysPutThroughExtractionsAndLookups) {
  velmora::testing::FixtureHttpServer scout(Serve(
      ScoutAnswer("\"ra\":\"187.5\",\"dec\":\"+5.5\",\"rate\":\"40.0\",\"pa\":\"90.0\",\"vmag\":"
                  "\"20.1\"")));
  ServiceAddresses().scout = scout.address();
  image::FitsImage& image = doc->image;
  image.observatoryCode = "A12";
  image.objectName = "P21abcd";
  image.mpcDate = "2024 03 01.89652778";
  image.mpcDateLater = "2024 03 01.89722222";
  // Centres between the steps of every text they pass through.
  for (const auto& [ra, dec] : {std::pair{187.45678912, -61.23456789},
                                {187.123456789, 61.2345678},
                                {301.98765432, 0.4321987}}) {
    image.raDeg = ra;
    image.decDeg = dec;
    image.UpdateCoordinateTexts();
    const double ra0 = image.raDeg, dec0 = image.decDeg;
    for (int round = 0; round < 10; ++round) {
      WhenModal([](QWidget* dialog) { Control<QPushButton>(dialog, "loadStarsButton")->click(); });
      // Return values are ignored: only the centre that remains afterwards is checked.
      doc->ExtractGaiaCatalog();
      WhenModal([](QWidget* dialog) { Control<QPushButton>(dialog, "scoutButton")->click(); });
      doc->FindKnownObject();
    }
    // An RA difference in degrees times 3600 gives arcseconds, and multiplying by cos(dec) gives
    // the true angle on the sky. 57.2957795130823 converts degrees to radians. The allowed drift
    // in each axis is one milliarcsecond.
    const double driftRa = (image.raDeg - ra0) * 3600 * std::cos(dec0 / 57.2957795130823);
    EXPECT_LT(std::fabs(driftRa), 0.001) << ra;
    EXPECT_LT(std::fabs(image.decDeg - dec0) * 3600, 0.001) << dec;
  }
}

TEST_F(CatalogCommands, FieldCentreLookupResults) {
  // RA 188.7375 degrees divided by 15 is 12.5825 h: 0.5825 h is 34.95 min, and 0.95 min is 57 s,
  // so the position text starts with "12:34:57".
  velmora::testing::FixtureHttpServer scout(
      Serve(ScoutAnswer("\"ra\":\"188.7375\",\"dec\":\"+12.5822222\",\"rate\":\"1.2\"")));
  ServiceAddresses().scout = scout.address();
  {
    FieldCenterDialog find;
    find.objectName = "P21abcd";
    find.startTime = "2024 03 01.89652778";
    WhenModal([](QWidget* dialog) { Control<QPushButton>(dialog, "scoutButton")->click(); });
    find.exec();
    // A lookup that succeeds sets lookupResult to 0. The magnitude keeps -999.0 because the answer
    // has no "vmag" field.
    EXPECT_EQ(find.lookupResult, 0);
    EXPECT_EQ(find.magnitude, -999.0);  // no "vmag" in the answer
    EXPECT_EQ(find.positionText.substr(0, 8), "12:34:57");
  }
  {
    FieldCenterDialog find;
    // Return alone accepts the dialog, but with no lookup run, lookupResult stays -1.
    WhenModal([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Return); });
    EXPECT_EQ(find.exec(), QDialog::Accepted);
    EXPECT_EQ(find.lookupResult, -1);
  }
  {
    FieldCenterDialog find;
    WhenModal([this](QWidget* dialog) {
      // The object-name check happens before any request: the dialog stays open, and closing it
      // through Exit gives Rejected.
      Control<QPushButton>(dialog, "horizonsButton")->click();  // no name: stays open
      EXPECT_TRUE(dialog->isVisible());
      EXPECT_EQ(messages->texts().back(), "Missing name or number object");
      Control<QPushButton>(dialog, "exitButton")->click();
    });
    EXPECT_EQ(find.exec(), QDialog::Rejected);
    EXPECT_EQ(find.lookupResult, -1);
  }
}

TEST_F(CatalogCommands, MatchingWithoutStarsAsksForStarFinding) {
  // Without found stars, matching stops at once and does not turn on automatic processing or the
  // catalogue overlay.
  OnMatching(*doc);
  EXPECT_EQ(messages->texts(),
            std::vector<std::string>{"no stars find\n use Stars Finding functions"});
  EXPECT_EQ(app->automaticProcessing, 0);
  EXPECT_EQ(doc->catalogOverlay, 0);
}

TEST_F(CatalogCommands, AutomaticMatchingOfASampleFrameWritesTheStarMatchFile) {
#ifndef VELMORA_SAMPLE_NIGHT
  GTEST_SKIP() << "sample night not built";
#else
  // The sample frame is opened with its list beside it, so matching uses that list and the local
  // server gets no request.
  ImageDocument* frame = OpenSampleFrame(true);
  ASSERT_NE(frame, nullptr);
  messages->Clear();
  app->automaticProcessing = 1;
  OnStarFinding(*frame);
  EXPECT_GT(frame->image.starCount, 20);
  OnMatching(*frame);
  EXPECT_TRUE(messages->texts().empty());
  EXPECT_EQ(frame->catalogOverlay, 1);
  EXPECT_EQ(app->matchAccepted, 1);
  EXPECT_TRUE(fs::exists(drive.root() / "obs" / "f1.shf"));
  EXPECT_TRUE(server.requests().empty());  // the list was there: nothing fetched
  // The star under a matched catalogue star is found by a click near it.
  const int i = FindCatalogStarNear(*frame, static_cast<int>(frame->starMatcher.workX[0]),
                                    static_cast<int>(frame->starMatcher.workY[0]) + 3);
  EXPECT_GE(i, 0);
#endif
}

TEST_F(CatalogCommands, AFailedMatchWritesAStarMatchFileOnlyOnceLaidOnByHand) {
#ifndef VELMORA_SAMPLE_NIGHT
  GTEST_SKIP() << "sample night not built";
#else
  // A catalogue list whose stars lie nowhere near the frame's stars: the
  // header of the frame's own list and twelve stars scattered at random.
  std::ifstream real(fs::path(VELMORA_SAMPLE_NIGHT) / "night1_01.gaia");
  std::string list, line;
  int stars = 0;
  unsigned seed = 7;
  // A line counts as a star row when it is longer than 70 characters and has a non-blank at column
  // 51. Its 17 characters from column 53 are replaced by a new "%8.2f %8.2f" x and y, so the
  // columns after them stay in place. Lines before the stars are kept as they are.
  while (std::getline(real, line) && stars < 12) {
    if (line.size() > 70 && line[51] != ' ') {
      // A fixed seed makes the same list on every run. The shifted seed values modulo 940 give
      // coordinates from 40 to 979.
      seed = seed * 1103515245u + 12345u;
      const double x = 40 + (seed >> 8) % 940, y = 40 + (seed >> 4) % 940;
      line = line.substr(0, 53) + QString::asprintf("%8.2f %8.2f", x, y).toStdString() +
             line.substr(70);
      ++stars;
    }
    list += line + "\n";
  }
  drive.Write("obs/f1.gaia", list);
  ImageDocument* frame = OpenSampleFrame(false);
  ASSERT_NE(frame, nullptr);
  // Star finding runs automatically so that no dialog appears; automatic mode is then switched
  // off, so the failed match falls through to the manual matching dialog.
  app->automaticProcessing = 1;
  OnStarFinding(*frame);
  app->automaticProcessing = 0;
  messages->Clear();

  // OK at once on the manual dialog that follows the failure: nothing written.
  WhenShown<MatchingDialog>([](MatchingDialog& dialog) { dialog.OnOK(); });
  OnMatching(*frame);
  ASSERT_FALSE(messages->texts().empty());
  // The failure, followed by the matcher's reason on a line of its own.
  EXPECT_EQ(messages->texts().front().rfind("matching error few positive\n", 0), 0u)
      << messages->texts().front();
  EXPECT_EQ(messages->texts().back(),
            "No match: the star match file C:\\obs\\f1.shf was not written");
  EXPECT_FALSE(fs::exists(drive.root() / "obs" / "f1.shf"));
  EXPECT_EQ(app->matchAccepted, 0);

  // Laid on by hand (a shift step), then OK: the user's match is written.
  messages->Clear();
  // A single shift step counts as a match laid on by hand, so this time OK writes the file and
  // marks the match as accepted.
  WhenShown<MatchingDialog>([](MatchingDialog& dialog) {
    dialog.Button("shiftRightButton")->click();
    dialog.OnOK();
  });
  OnMatching(*frame);
  EXPECT_TRUE(fs::exists(drive.root() / "obs" / "f1.shf"));
  EXPECT_EQ(app->matchAccepted, 1);
#endif
}

}  // namespace

namespace {

// In automatic mode, opening the frame alone is enough: star finding and matching follow, using
// the list beside the frame.
TEST_F(CatalogCommands, OpeningInAutomaticProcessingFindsMatchesAndWritesTheStarMatchFile) {
#ifndef VELMORA_SAMPLE_NIGHT
  GTEST_SKIP() << "sample night not built";
#else
  const fs::path night = VELMORA_SAMPLE_NIGHT;
  fs::create_directories(drive.root() / "auto");
  fs::copy_file(night / "night1_02.fit", drive.root() / "auto" / "f2.fit");
  fs::copy_file(night / "night1_02.gaia", drive.root() / "auto" / "f2.gaia");
  app->automaticProcessing = 1;
  ImageDocument* frame = app->OpenDocumentFile("C:\\auto\\f2.fit");
  ASSERT_NE(frame, nullptr);
  EXPECT_GT(frame->image.starCount, 20);
  EXPECT_EQ(frame->catalogOverlay, 1);
  EXPECT_TRUE(fs::exists(drive.root() / "auto" / "f2.shf"));
#endif
}

}  // namespace

namespace {

// With no default.gaia in the last image folder, "Use Last" names the missing file and writes
// nothing for this frame.
TEST_F(CatalogCommands, UseLastWithoutALastListRefuses) {
  WhenModal([](QWidget* dialog) { Control<QPushButton>(dialog, "useLastButton")->click(); });
  EXPECT_FALSE(doc->ExtractGaiaCatalog());
  EXPECT_EQ(messages->texts(), std::vector<std::string>{"C:\\night\\default.gaia    not found ! "});
  EXPECT_FALSE(fs::exists(drive.root() / "night" / "m1.gaia"));
}

// "Use Last" takes the last frame's stars, dated as this frame: its
// Exposure line is this frame's date, start and exposure, whatever the
// last list said; every other line is the last list's.
TEST_F(CatalogCommands, UseLastDatesTheLastListAsThisFrame) {
  // The old Exposure line (21:26:00, 030.0) is replaced by this frame's DATE-OBS and EXPTIME,
  // giving 21:30:00.00 and 060.0. The Center line and the star lines are copied unchanged.
  const std::string stars = "Center        12 30 00.000   05 30 00.00\nstar lines\n";
  drive.Write("night/default.gaia", "Exposure      2024-03-01 21:26:00.00  030.0\n" + stars);
  WhenModal([](QWidget* dialog) { Control<QPushButton>(dialog, "useLastButton")->click(); });
  EXPECT_TRUE(doc->ExtractGaiaCatalog());
  EXPECT_EQ(messages->texts(), std::vector<std::string>{"ok use last catalog "});
  EXPECT_EQ(drive.Read("night/m1.gaia"), "Exposure      2024-03-01 21:30:00.00  060.0\n" + stars);
}

#ifdef VELMORA_SAMPLE_NIGHT
// The second frame of the night matched on the first frame's list through
// "Use Last": its star match file, which the reduction dates the report
// from, carries the second frame's time.
TEST_F(CatalogCommands, AFrameMatchedOnTheLastListIsDatedAsItself) {
  const fs::path night = VELMORA_SAMPLE_NIGHT;
  fs::create_directories(drive.root() / "obs");
  fs::copy_file(night / "night1_01.gaia", drive.root() / "obs" / "default.gaia");
  fs::copy_file(night / "night1_02.fit", drive.root() / "obs" / "f2.fit");
  ImageDocument* second = app->OpenDocumentFile("C:\\obs\\f2.fit");
  ASSERT_NE(second, nullptr);
  app->lastImageFolder = "C:\\obs\\";
  messages->Clear();
  // "Use Last" has to run before star finding and matching, because matching needs the list that
  // it writes as f2.gaia.
  WhenModal([](QWidget* dialog) { Control<QPushButton>(dialog, "useLastButton")->click(); });
  ASSERT_TRUE(second->ExtractGaiaCatalog());
  app->automaticProcessing = 1;
  OnStarFinding(*second);
  OnMatching(*second);
  app->automaticProcessing = 0;
  EXPECT_EQ(app->automaticFailure, "");
  const std::string matchFile = drive.Read("obs/f2.shf");
  // Only the part before the Center line is compared: the frame name and the Exposure line, each
  // ending in CRLF.
  EXPECT_EQ(matchFile.substr(0, matchFile.find("Center")),
            "f2.fit\r\nExposure      2026-03-14 21:34:00.00  060.0\r\n");
}
#endif

TEST_F(CatalogCommands, AKnownObjectFromATextTableIsMarkedOnTheImage) {
  // A table answer: five comment lines, then the object at the image centre.
  std::string line(60, ' ');
  line.replace(27, 12, "12:30:00.000");
  line.replace(42, 12, "+05:30:00.00");
  velmora::testing::FixtureHttpServer table(Serve("# 1\n# 2\n# 3\n# 4\n# 5\n" + line + "\n"));
  const std::vector<uint8_t> before = doc->displayBitmap->bits();
  // The table with five comment lines yields 5 and marks the centre pixel. With only two comment
  // lines, the same row is not found and the call yields 0 with "OBJECT NOT FOUND".
  EXPECT_EQ(ShowKnownObjectFromTable(*doc, table.address() + "/objects"), 5);
  ASSERT_EQ(messages->texts().size(), 1u);
  EXPECT_EQ(messages->texts()[0],
            " x=     100\n y=      50 \n\n RA  =12:30:00.000 \n DEC=+05:30:00.00");
  EXPECT_EQ(doc->image.knownObjectShown, 1);
  EXPECT_EQ(doc->image.knownObjectX, 100);
  // The displayed bitmap is compared with a copy taken before, because the cross is drawn into its
  // pixels.
  EXPECT_NE(doc->displayBitmap->bits(), before);  // the cross is drawn
  messages->Clear();
  velmora::testing::FixtureHttpServer empty(Serve("# 1\n# 2\n" + line + "\n"));
  EXPECT_EQ(ShowKnownObjectFromTable(*doc, empty.address() + "/objects"), 0);
  EXPECT_EQ(messages->texts(), std::vector<std::string>{"OBJECT NOT FOUND"});
}

TEST_F(CatalogCommands, ALookupKeepsTheWindowAliveAndStopsOnRequest) {
  // The service never answers: the window's thread keeps running (its
  // timers fire), the progress window shows, and its Stop ends the lookup
  // without an error message, long before any time-out.
  velmora::testing::FixtureHttpServer silent([](const velmora::testing::FixtureRequest&) {
    velmora::testing::FixtureResponse response;
    response.hang = true;
    return response;
  });
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  // Ticks every 50 ms. More than three ticks when the progress dialog shows means the event loop
  // has kept running for at least about 200 ms while the lookup waits.
  ticker.start(50);
  bool progressShown = false;
  WhenModal([&progressShown, &ticks](QWidget* dialog) {
    progressShown = dialog->objectName() == "fetchProgress";
    EXPECT_GT(ticks, 3);
    // The progress window's only button is taken to be Stop.
    QPushButton* stop = dialog->findChild<QPushButton*>();
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->text(), "Stop");
    stop->click();
  });
  QElapsedTimer clock;
  clock.start();
  // Stopping gives -1, with no message, well inside the 10-second bound.
  EXPECT_EQ(doc->ShowKnownObject(silent.address() + "/horizons_batch.cgi", 1), -1);
  EXPECT_TRUE(progressShown);
  EXPECT_LT(clock.elapsed(), 10'000);
  EXPECT_TRUE(messages->texts().empty());
}

}  // namespace
