// The Matching command in the window, on a frame of the sample night and
// versions of its catalogue list: a match the frame bears out is accepted;
// a list that fits only beyond the tolerances, only mirrored, or not at all,
// is refused with the reason and the setting that would mend it; Esc or the progress
// window's Stop ends the matching; a frame without a list says why.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "app/ui/catalog/catalog_commands.h"
#include "app/ui/star_tools/matching_dialog.h"
#include "app/ui/window/application.h"
#include "app/ui/window/image_document.h"
#include "app_fixture.h"
#include "fixture_http_server.h"
#include "gaia_answer.h"
#include "star_list_rewrite.h"
#include "tools/skygen/field.h"
#include "tools/skygen/night.h"

namespace fs = std::filesystem;
using namespace velmora;
using namespace velmora::app;

namespace {

using velmora::app::testing::WhenShown;

class MatchingCommand : public velmora::app::testing::AppFixture {
 protected:
#ifdef VELMORA_SAMPLE_NIGHT
  // The sample night's first frame as C:\obs\f1.fit with the given list
  // beside it (none when empty), its stars found; header texts replaced by
  // others of their length as edits say.
  using CardEdits = std::vector<std::pair<std::string, std::string>>;
  ImageDocument* OpenFrame(const std::string& list, const CardEdits& edits = {}) {
    std::ifstream in(fs::path(VELMORA_SAMPLE_NIGHT) / "night1_01.fit", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& [from, to] : edits) {
      const std::size_t at = bytes.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      EXPECT_EQ(from.size(), to.size());
      if (at != std::string::npos) bytes.replace(at, from.size(), to);
    }
    drive.Write("obs/f1.fit", bytes);
    fs::remove(drive.root() / "obs" / "f1.gaia");
    fs::remove(drive.root() / "obs" / "f1.shf");
    if (!list.empty()) drive.Write("obs/f1.gaia", list);
    ImageDocument* frame = app->OpenDocumentFile("C:\\obs\\f1.fit");
    if (!frame) return nullptr;
    app->automaticProcessing = 1;
    OnStarFinding(*frame);
    app->automaticProcessing = 0;
    messages->Clear();
    return frame;
  }
  std::string SampleList() {
    std::ifstream in(fs::path(VELMORA_SAMPLE_NIGHT) / "night1_01.gaia", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The sample list's header and `count` star lines at random places over
  // the frame and around it: another sky.
  std::string UnrelatedList(int count) {
    std::istringstream in(SampleList());
    std::string header, star, line;
    while (std::getline(in, line)) {
      if (velmora::testing::IsStarListStarLine(line)) {
        if (star.empty()) star = line;
      } else if (star.empty()) {
        header += line + "\n";
      }
    }
    std::mt19937 random(11);
    std::uniform_real_distribution<double> place(-200, 1224);
    std::string list = header;
    for (int k = 0; k < count; ++k) {
      char position[32];
      std::snprintf(position, sizeof position, " %8.2f %8.2f", place(random), place(random));
      list += star.substr(0, 52) + position + star.substr(70) + "\n";
    }
    return list;
  }
#endif
};

TEST_F(MatchingCommand, AcceptsWhatTheFrameBearsOutAndRefusesTheRestWithTheReason) {
#ifndef VELMORA_SAMPLE_NIGHT
  GTEST_SKIP() << "sample night not built";
#else
  struct Case {
    const char* name;
    velmora::testing::StarListRewriting list;
    bool accepted;
    std::string reason;  // begins the refusal's second line
  };
  const Case cases[] = {
      {"the list as written", {}, true, ""},
      {"turned 1.5 degrees and 30 pixels off", {1.5, 1, 30, -20}, true, ""},
      {"turned 3.5 degrees", {3.5}, false, "the stars fit the list turned by 3.50 degrees"},
      {"scaled 4 %", {0, 1.04}, false, "the stars fit the list scaled by 4.0"},
      {"pointed 300 pixels off",
       {0, 1, 300, 0},
       false,
       "the stars fit the list shifted by 300 pixels, beyond the 200 allowed; a pointing this far "
       "off needs a Max Shift ( pixel ) of at least 301 in the setup"},
      {"mirrored",
       {.mirror = true},
       false,
       "the stars fit the list only mirrored (its columns reversed); the image is mirrored against "
       "its list: the Default Orientation \"Mirror ( Est  = Right )\" in the setup (in place of "
       "\"Default = WCS\") takes it, with the image opened again and its catalogue list made "
       "again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageDocument* frame = OpenFrame(velmora::testing::RewriteStarList(SampleList(), c.list));
    ASSERT_NE(frame, nullptr);
    ASSERT_GT(frame->image.starCount, 50);
    bool dialogShown = false;
    WhenShown<MatchingDialog>([&dialogShown](MatchingDialog& dialog) {
      dialogShown = true;
      dialog.OnOK();
    });
    OnMatching(*frame);
    EXPECT_TRUE(dialogShown);
    if (c.accepted) {
      EXPECT_TRUE(messages->texts().empty())
          << (messages->texts().empty() ? "" : messages->texts().front());
      EXPECT_EQ(app->matchAccepted, 1);
      EXPECT_TRUE(fs::exists(drive.root() / "obs" / "f1.shf"));
    } else {
      ASSERT_FALSE(messages->texts().empty());
      EXPECT_EQ(messages->texts().front().rfind("matching error few positive\n" + c.reason, 0), 0u)
          << messages->texts().front();
      EXPECT_EQ(messages->texts().back(),
                "No match: the star match file C:\\obs\\f1.shf was not written");
      EXPECT_FALSE(fs::exists(drive.root() / "obs" / "f1.shf"));
    }
    app->OnCloseAllImages();
  }
#endif
}

// Calls act once for each showing of the modal matching dialog (the dialog
// the command shows again is another showing), from a timer of the caller's.
void OnEachShowing(QTimer& timer, const std::function<void(MatchingDialog&)>& act) {
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [act] {
    auto* dialog = qobject_cast<MatchingDialog*>(QApplication::activeModalWidget());
    if (!dialog || dialog->property("ended").toBool()) return;
    dialog->setProperty("ended", true);
    act(*dialog);
  });
  timer.start();
}

// Esc on the dialog of a match the frame bears out leaves the solution
// standing: the command shows the dialog again, and its OK takes the match.
TEST_F(MatchingCommand, EscShowsAnAcceptedMatchAgain) {
#ifndef VELMORA_SAMPLE_NIGHT
  GTEST_SKIP() << "sample night not built";
#else
  ImageDocument* frame = OpenFrame(SampleList());
  ASSERT_NE(frame, nullptr);
  int shown = 0;
  QTimer ender;
  OnEachShowing(ender, [&](MatchingDialog& dialog) {
    if (++shown > 1) return dialog.OnOK();  // it came back: end the command
    QTest::keyClick(&dialog, Qt::Key_Escape);
  });
  OnMatching(*frame);
  EXPECT_EQ(shown, 2);
  EXPECT_TRUE(messages->texts().empty());
  EXPECT_TRUE(fs::exists(drive.root() / "obs" / "f1.shf"));
#endif
}

// A matching that takes a while (a dense frame and another sky's list of
// 10000 stars, at wide tolerances) shows a progress window; its Stop and Esc
// both end the matching, which then offers the manual match. That starts
// clean, with none of the stopped votes counted; Esc or the close box show
// it again, and OK without a hand adjustment writes no star match file.
TEST_F(MatchingCommand, StopAndEscEndALongMatching) {
  const fs::path fields = fs::path(VELMORA_SOURCE_DIR) / "benchmarks/stars/sweep_fields";
  for (const char* field : {"dense", "other"}) {
    skygen::GenerateNight(skygen::ReadFieldDescription((fields / field).string() + ".txt"),
                          drive.root() / "obs");
  }
  fs::copy_file(drive.root() / "obs" / "other_01.gaia", drive.root() / "obs" / "dense_01.gaia",
                fs::copy_options::overwrite_existing);
  app->settings.maxTiltDegrees = 10;
  app->settings.scaleError = 0.05;
  app->settings.maxShiftPixels = 400;
  struct Case {
    const char* name;
    bool escape;    // Esc ends the matching, else its Stop button
    bool closeBox;  // the manual dialog ends with its close box, else with Esc
  };
  for (const Case& c :
       {Case{"Stop, then Esc", false, false}, Case{"Esc, then close box", true, true}}) {
    SCOPED_TRACE(c.name);
    ImageDocument* frame = app->OpenDocumentFile("C:\\obs\\dense_01.fit");
    ASSERT_NE(frame, nullptr);
    app->automaticProcessing = 1;
    OnStarFinding(*frame);
    app->automaticProcessing = 0;
    messages->Clear();
    bool windowShown = false;
    WhenShown<QProgressDialog>([&](QProgressDialog& window) {
      windowShown = true;
      if (c.escape) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&window, &press);
      } else {
        QTest::mouseClick(window.findChild<QPushButton*>(), Qt::LeftButton);
      }
    });
    // Every showing of the dialog is ended the case's way; a dialog shown
    // again would count twice.
    int dialogShown = 0;
    QString found;
    QTimer ender;
    OnEachShowing(ender, [&](MatchingDialog& dialog) {
      ++dialogShown;
      found = dialog.findChild<QLineEdit*>("findText")->text();
      if (dialogShown > 1) {
        dialog.OnOK();  // it came back: ends the command all the same
      } else if (c.closeBox) {
        dialog.close();
      } else {
        QTest::keyClick(&dialog, Qt::Key_Escape);
      }
    });
    OnMatching(*frame);
    EXPECT_TRUE(windowShown);
    EXPECT_EQ(dialogShown, 2);
    EXPECT_EQ(found.toStdString(), "find  0   ->  0 True");
    EXPECT_EQ(messages->texts(),
              (std::vector<std::string>{
                  "Processing Stopped... continue with manual matching",
                  "No match: the star match file C:\\obs\\dense_01.shf was not written"}));
    EXPECT_FALSE(fs::exists(drive.root() / "obs" / "dense_01.shf"));
    EXPECT_EQ(app->matchAccepted, 0);
    app->OnCloseAllImages();
  }
}

// A plate solver's frame whose RA/DEC cards hold its target 10' from where
// its own world coordinates place it: the list the GAIA lookup makes about
// the cards lies 400 pixels off its stars, and the refusal names "Use WCS
// to RA/DEC" beside Max Shift; with that setting the frame opened again is
// matched on the list made about its own coordinates. A frame whose world
// coordinates are as far off as its cards names only Max Shift.
TEST_F(MatchingCommand, AFrameItsOwnWorldCoordinatesPlaceNamesUseWcs) {
#ifndef VELMORA_SAMPLE_NIGHT
  GTEST_SKIP() << "sample night not built";
#else
  // The sky about the frame, as the GAIA service gives it: the stars of the
  // sample list.
  std::vector<velmora::testing::GaiaSource> sky;
  std::istringstream in(SampleList());
  for (std::string line; std::getline(in, line);) {
    if (!velmora::testing::IsStarListStarLine(line)) continue;
    std::istringstream fields(line);
    std::string id, h, m, sec, d, dm, ds;
    double magnitude = 0;
    fields >> id >> h >> m >> sec >> d >> dm >> ds >> magnitude;
    const double dec = std::abs(std::stod(d)) + std::stod(dm) / 60 + std::stod(ds) / 3600;
    sky.push_back({"4" + id, (std::stod(h) + std::stod(m) / 60 + std::stod(sec) / 3600) * 15,
                   d[0] == '-' ? -dec : dec, 0, 0, magnitude});
  }
  ASSERT_GT(sky.size(), 100u);
  velmora::testing::FixtureHttpServer gaia([&sky](const velmora::testing::FixtureRequest&) {
    velmora::testing::FixtureResponse response;
    response.body = velmora::testing::GaiaAnswer(sky);
    return response;
  });
  app->settings.referenceCatalog = 3;
  ServiceAddresses().esaArchive = gaia.address();

  // The frame with its cards (and its world coordinates) moved 10'.
  const std::pair<std::string, std::string> north = {"OBJCTDEC= '+12 34 56.78'",
                                                     "OBJCTDEC= '+12 44 56.78'"};
  const std::pair<std::string, std::string> east = {"OBJCTRA = '10 12 34.567'",
                                                    "OBJCTRA = '10 13 15.551'"};
  const std::pair<std::string, std::string> wcsNorth = {"CRVAL2  =        12.5824388889",
                                                        "CRVAL2  =        12.7491055556"};
  struct Case {
    const char* name;
    CardEdits edits;
    bool namesUseWcs;
  };
  const Case cases[] = {
      {"cards 10' north", {north}, true},
      {"cards 10' east", {east}, true},
      {"cards and world coordinates 10' north", {north, wcsNorth}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageDocument* frame = OpenFrame("", c.edits);
    ASSERT_NE(frame, nullptr);
    WhenShown<MatchingDialog>([](MatchingDialog& dialog) { dialog.OnOK(); });
    OnMatching(*frame);
    ASSERT_FALSE(messages->texts().empty());
    const std::string refusal = messages->texts().front();
    EXPECT_EQ(refusal.rfind("matching error few positive\nthe stars fit the list shifted by ", 0),
              0u)
        << refusal;
    EXPECT_NE(refusal.find("a pointing this far off needs a Max Shift ( pixel ) of at least "),
              std::string::npos)
        << refusal;
    const std::string useWcs =
        ", or \"Use WCS  to  RA/DEC\" in the setup, by which the frame's own world coordinates "
        "place it 10.0' from its RA/DEC cards, where its stars are (with the image opened again "
        "and its catalogue list made again)";
    EXPECT_EQ(refusal.find(useWcs) != std::string::npos, c.namesUseWcs) << refusal;
    EXPECT_FALSE(fs::exists(drive.root() / "obs" / "f1.shf"));
    app->OnCloseAllImages();
  }

  // As the refusal says: the setting, the frame opened again, its list made
  // again.
  app->settings.useWcsForRaDec = 1;
  ImageDocument* frame = OpenFrame("", {north});
  ASSERT_NE(frame, nullptr);
  WhenShown<MatchingDialog>([](MatchingDialog& dialog) { dialog.OnOK(); });
  OnMatching(*frame);
  EXPECT_TRUE(messages->texts().empty()) << messages->texts().front();
  EXPECT_EQ(app->matchAccepted, 1);
  EXPECT_TRUE(fs::exists(drive.root() / "obs" / "f1.shf"));
  app->OnCloseAllImages();
  ServiceAddresses() = OnlineServiceAddresses();
#endif
}

// Matching on a frame without a usable star list says why: the list is
// missing and the lookup could not make it, or its star lines are too short.
TEST_F(MatchingCommand, WithoutAStarListSaysWhy) {
#ifndef VELMORA_SAMPLE_NIGHT
  GTEST_SKIP() << "sample night not built";
#else
  app->settings.referenceCatalog = 3;
  ServiceAddresses().esaArchive = "http://127.0.0.1:9";  // nobody answers there
  ImageDocument* frame = OpenFrame("");
  ASSERT_NE(frame, nullptr);
  OnMatching(*frame);
  ASSERT_FALSE(messages->texts().empty());
  // The lookup's own reason follows.
  const std::string told = messages->texts().back();
  EXPECT_EQ(told.rfind("No catalogue star list: the star list C:\\obs\\f1.gaia was not found, "
                       "and the GAIA lookup made none\n\nGAIA service not reached: ",
                       0),
            0u)
      << told;
  app->OnCloseAllImages();
  // A list whose star lines are too short to hold a star is named once,
  // and left as it is: no lookup takes its place.
  std::string cut;
  std::istringstream in(SampleList());
  for (std::string line; std::getline(in, line);) {
    if (velmora::testing::IsStarListStarLine(line)) line.resize(75);
    cut += line + "\n";
  }
  frame = OpenFrame(cut);
  ASSERT_NE(frame, nullptr);
  OnMatching(*frame);
  ASSERT_EQ(messages->texts().size(), 1u);
  EXPECT_EQ(
      messages->texts().front().rfind(
          "No catalogue star list: the star list C:\\obs\\f1.gaia cannot be used: its line ", 0),
      0u)
      << messages->texts().front();
  EXPECT_NE(messages->texts().front().find("is a star line of 75 characters"), std::string::npos);
  EXPECT_EQ(drive.Read("obs/f1.gaia"), cut);
  ServiceAddresses() = OnlineServiceAddresses();
#endif
}

}  // namespace
