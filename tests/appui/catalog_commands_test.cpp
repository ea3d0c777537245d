// The catalogue and online-service commands of an open image, with the
// services on a local fixture and the web pages recorded instead of opened:
// the GAIA extraction (automatic and through its dialog), the sky-survey
// request, the known-object lookup's refusals and the matching command's
// first checks.
#include "app/ui/catalog_commands.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "app/ui/catalog_dialogs.h"
#include "app/ui/corvalence_app.h"
#include "app/ui/corvalence_doc.h"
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
using velmora::platform::ScopedScriptedMessages;
using velmora::testing::TempDrive;

namespace {

// Runs act on the next modal dialog once it shows (the command is blocked
// in its exec() meanwhile).
void WhenModal(std::function<void(QWidget*)> act) {
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [act, poll] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      act(modal);
    } else {
      QTimer::singleShot(10, *poll);
    }
  };
  QTimer::singleShot(0, *poll);
}

template <typename T>
T* Control(QWidget* dialog, const char* id) {
  return dialog->findChild<T*>(id);
}

class CatalogCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString((drive.root() / "profile").string()));
    CCorvalenceApp::Profile().clear();
    app = std::make_unique<CCorvalenceApp>();
    velmora::testing::TestFitsSpec spec;
    spec.width = 200;
    spec.height = 100;
    spec.values.assign(200 * 100, 1000.0);  // an even sky: no stars to find
    spec.cards = {"DATE-OBS= '2024-03-01T21:30:00'", "EXPTIME =                 60.0",
                  "RA      = '12:30:00.000'", "DEC     = '+05:30:00.00'"};
    velmora::testing::WriteTestFits(drive.root() / "night" / "m1.fit", spec);
    EXPECT_TRUE(app->InitInstance({"C:\\night\\m1.fit"}));
    doc = app->ActiveDocument();
    ASSERT_NE(doc, nullptr);
    image::FitsImage& image = doc->image;
    image.scaleX = image.scaleY = 1.5;
    image.centreX = 100;
    image.centreY = 50;
    image.raDeg = 187.5;
    image.decDeg = 5.5;
    image.UpdateCoordinateTexts();
    image.raTextAtLoad = image.raWorkText;
    image.decTextAtLoad = image.decWorkText;
    app->settings.referenceCatalog = 3;
    app->lastImageFolder = "C:\\night\\";
    ServiceAddresses().esaArchive = server.address();
    ServiceAddresses().esoDss = "http://eso.test";
    ServiceAddresses().stsciDss = "http://stsci.test";
    messages->Clear();
  }
  void TearDown() override {
    ServiceAddresses() = OnlineServiceAddresses();
    app.reset();
  }

  velmora::testing::FixtureResponse Answer(const velmora::testing::FixtureRequest&) {
    velmora::testing::FixtureResponse response;
    response.body = refuse ? "ERROR: service unavailable\n"
                           : velmora::testing::GaiaAnswer(
                                 {{"1", 187.5, 5.5, 0, 0, 12.0}, {"2", 187.51, 5.51, 0, 0, 14.0}});
    return response;
  }

  TempDrive drive;
  ScopedScriptedMessages messages;
  ScopedBrowserRecorder browser;
  bool refuse = false;
  velmora::testing::FixtureHttpServer server{[this](const auto& r) { return Answer(r); }};
  std::unique_ptr<CCorvalenceApp> app;
  CCorvalenceDoc* doc = nullptr;
};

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

  // A download without stars removes the list of the image.
  refuse = true;
  EXPECT_FALSE(doc->ExtractGaiaCatalog());
  EXPECT_FALSE(fs::exists(drive.root() / "night" / "m1.gaia"));
  EXPECT_TRUE(fs::exists(drive.root() / "night" / "default.gaia"));
}

TEST_F(CatalogCommands, PreviewOpensTheQueryAndWritesTheCentreCards) {
  WhenModal([](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Reading GAIA Catalog");
    EXPECT_EQ(Control<QLineEdit>(dialog, "1054")->text(), "Create   C:\\night\\m1.gaia");
    EXPECT_EQ(Control<QLineEdit>(dialog, "1000")->displayText(), "12:30:00.000");
    Control<QCheckBox>(dialog, "1008")->click();
    EXPECT_FALSE(Control<QCheckBox>(dialog, "1053")->isChecked());
    Control<QPushButton>(dialog, "1")->click();
  });
  EXPECT_TRUE(doc->ExtractGaiaCatalog());
  ASSERT_EQ(browser.addresses().size(), 1u);
  EXPECT_EQ(browser.addresses()[0].rfind(server.address() + "/tap-server/tap/sync?", 0), 0u);
  EXPECT_TRUE(server.requests().empty());  // a preview downloads nothing
  const std::string header(doc->image.headerText.begin(), doc->image.headerText.end());
  EXPECT_NE(header.find("RA      = '12:30:00.000'"), std::string::npos);
}

TEST_F(CatalogCommands, LoadStarsKeepsTheDialogOpenOnAMissingSignOrDate) {
  WhenModal([this](QWidget* dialog) {
    auto* dec = Control<QLineEdit>(dialog, "1001");
    dec->setText("");
    Control<QPushButton>(dialog, "1")->click();
    EXPECT_TRUE(dialog->isVisible());
    Control<QLineEdit>(dialog, "1055")->setText("2024/03/01");
    SetMaskedText(dec, "+05300000");
    static_cast<CDlg_ub1*>(dialog)->ReadControls();
    Control<QPushButton>(dialog, "1")->click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(messages->texts(), (std::vector<std::string>{"Declination valid sign only  + or - ",
                                                           "Date format error ( aaa-mm-gg ) "}));
    Control<QPushButton>(dialog, "2")->click();
  });
  EXPECT_FALSE(doc->ExtractGaiaCatalog());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(CatalogCommands, GaiaCommandRefusesTheObsoleteCatalogue) {
  app->settings.referenceCatalog = 1;
  doc->OnCatalogGaia();
  EXPECT_EQ(messages->texts(),
            std::vector<std::string>{"GAIA is not the default catalog in the setup menu"});
}

TEST_F(CatalogCommands, SkySurveySaveAndRefusedSize) {
  WhenModal([](QWidget* dialog) {
    EXPECT_EQ(Control<QLineEdit>(dialog, "1301")->text(), "5.0");
    Control<QLineEdit>(dialog, "1301")->setText("20.0");
    Control<QPushButton>(dialog, "1030")->click();
  });
  EXPECT_TRUE(doc->RequestSkySurveyImage());
  ASSERT_EQ(browser.addresses().size(), 1u);
  EXPECT_EQ(browser.addresses()[0],
            "http://eso.test/dss/dss/image?ra=12:30:00.000&dec=+05:30:00.00&equinox=J2000&x=20.0&"
            "y=2.5&Sky-Survey=DSS2&mime-type=gz-fits");
  WhenModal([](QWidget* dialog) {
    Control<QLineEdit>(dialog, "1302")->setText("60");
    Control<QPushButton>(dialog, "1")->click();
  });
  EXPECT_FALSE(doc->RequestSkySurveyImage());
  EXPECT_EQ(messages->texts(), std::vector<std::string>{"Invalid X or Y dimension"});
  EXPECT_EQ(browser.addresses().size(), 1u);
}

TEST_F(CatalogCommands, KnownObjectNeedsAnObservatoryCodeAndOpensTheCheckerPage) {
  doc->image.observatoryCode = "000";
  EXPECT_FALSE(doc->FindKnownObject());
  EXPECT_EQ(messages->texts(),
            std::vector<std::string>{"Code Observer not found \n Insert code in to Setup Dialog"});
  doc->image.observatoryCode = "A12";
  WhenModal([](QWidget* dialog) {
    EXPECT_EQ(Control<QLineEdit>(dialog, "1004")->text(), "12 30 00.000");
    Control<QPushButton>(dialog, "1142")->click();
    Control<QPushButton>(dialog, "2")->click();
  });
  EXPECT_FALSE(doc->FindKnownObject());
  EXPECT_EQ(browser.addresses(),
            std::vector<std::string>{"http://www.minorplanetcenter.net/cgi-bin/checkmp.cgi"});
}

TEST_F(CatalogCommands, MatchingWithoutStarsAsksForStarFinding) {
  OnMatching(*doc);
  EXPECT_EQ(messages->texts(),
            std::vector<std::string>{"no stars find\n use Stars Finding functions"});
  EXPECT_EQ(app->automaticProcessing, 0);
  EXPECT_EQ(doc->catalogOverlay, 0);
}

}  // namespace
