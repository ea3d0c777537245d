// What the picture of a sample frame shows after every kind of refresh: the
// found stars or the matched catalogue stars, the marked objects read from
// the frame's object list and the known object's marker, each as long as
// its switch says it is shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/ui/catalog/catalog_commands.h"
#include "app/ui/window/application.h"
#include "app/ui/window/image_document.h"
#include "app_fixture.h"

namespace fs = std::filesystem;

namespace velmora::app::testing {
namespace {

class OverlayRefresh : public AppFixture {
 protected:
  // Palette index of the rendered picture at image column x, buffer row r.
  int Shown(int x, int r) const {
    const QImage& picture = doc->picture();
    const int row = picture.height() - 1 - r;
    if (x < 0 || row < 0 || x >= picture.width() || row >= picture.height()) return -1;
    return picture.pixelIndex(x, row);
  }
  // How many pixels of the box of half-size h around (x, r) show index.
  int CountAround(double x, double r, int h, int index) const {
    int n = 0;
    for (int dy = -h; dy <= h; ++dy) {
      for (int dx = -h; dx <= h; ++dx) {
        n += Shown(static_cast<int>(x) + dx, static_cast<int>(r) + dy) == index;
      }
    }
    return n;
  }
  bool Near(double x, double y, double ox, double oy, double d) const {
    return std::fabs(x - ox) < d && std::fabs(y - oy) < d;
  }

  // What the switches of the document say the picture shows, checked
  // pixel by pixel; the text names what is missing.
  std::string MissingOverlays() const {
    const image::FitsImage& img = doc->image;
    std::string missing;
    const double markerX = img.knownObjectX, markerY = img.knownObjectY;
    auto apart = [&](double x, double y) {
      for (int i = 0; i < img.markedCount; ++i) {
        if (Near(x, y, img.markedX[i], img.markedY[i], 30)) return false;
      }
      return !(img.knownObjectShown == 1 && Near(x, y, markerX, markerY, 30));
    };
    if (doc->catalogOverlay == 1) {
      // Centre marks and the outline colour of enabled stars.
      int checked = 0;
      for (int i = 0; i < doc->starMatcher.catalogStarCount && checked < 5; ++i) {
        const double x = doc->starMatcher.workX[i], y = doc->starMatcher.workY[i];
        if (x < 30 || y < 30 || x > img.width - 30 || y > img.height - 30 || !apart(x, y)) continue;
        const int cx = static_cast<int>(x + 0.5), cy = static_cast<int>(y + 0.5);
        if (Shown(cx, cy) != 255 || CountAround(cx, cy, 12, 253) == 0) {
          missing += "catalogue star " + std::to_string(i) + "; ";
        }
        ++checked;
      }
      if (checked == 0) missing += "no catalogue star to look at; ";
    } else if (img.starCount > 0) {
      int checked = 0;
      for (int i = 0; i < img.starCount && checked < 5; ++i) {
        const double x = img.starX[i], y = img.starY[i];
        if (!apart(x, y)) continue;
        if (Shown(static_cast<int>(x + 0.5), static_cast<int>(y + 0.5)) != 255) {
          missing += "found star " + std::to_string(i) + "; ";
        }
        ++checked;
      }
    }
    if (doc->markedObjectsShown == 1) {
      for (int i = 0; i < img.markedCount; ++i) {
        // The green outline around the object.
        if (CountAround(img.markedX[i], img.markedY[i], 12, 254) == 0) {
          missing += "marked object " + std::to_string(i) + "; ";
        }
      }
    }
    if (img.knownObjectShown == 1) {
      // The red arms of the cross, 6 to 22 pixels from the marker.
      const int cx = static_cast<int>(markerX + 0.5), cy = static_cast<int>(markerY + 0.5);
      for (int d : {8, 15, 21}) {
        if (Shown(cx - d, cy) != 255 || Shown(cx + d, cy) != 255 || Shown(cx, cy - d) != 255 ||
            Shown(cx, cy + d) != 255) {
          missing += "known-object marker; ";
          break;
        }
      }
    }
    return missing;
  }

  ImageDocument* doc = nullptr;
};

TEST_F(OverlayRefresh, EveryRefreshRedrawsWhatItsSwitchesShow) {
#ifndef VELMORA_SAMPLE_NIGHT
  GTEST_SKIP() << "sample night not built";
#else
  const fs::path night = VELMORA_SAMPLE_NIGHT;
  fs::create_directories(drive.root() / "obs");
  for (const char* ext : {".fit", ".gaia", ".xy"}) {
    fs::copy_file(night / (std::string("night1_01") + ext),
                  drive.root() / "obs" / (std::string("f1") + ext));
  }
  doc = app->OpenDocumentFile("C:\\obs\\f1.fit");
  ASSERT_NE(doc, nullptr);
  image::FitsImage& img = doc->image;
  // The object list of the frame is read and drawn on open.
  ASSERT_GE(img.markedCount, 1);
  EXPECT_EQ(img.markedName[0], "     VLM0001");  // the temporary designation, columns 6-12
  EXPECT_EQ(img.markerX, img.markedX[0]);
  EXPECT_EQ(MissingOverlays(), "");

  app->automaticProcessing = 1;
  OnStarFinding(*doc);
  OnMatching(*doc);
  app->automaticProcessing = 0;
  const int foundStars = img.starCount;
  ASSERT_GT(foundStars, 20);
  ASSERT_EQ(doc->catalogOverlay, 1);
  ASSERT_GT(doc->starMatcher.catalogStarCount, 20);

  struct Case {
    const char* name;
    bool catalogue;  // the catalogue overlay (else the found stars) before the command
    bool marker;     // the known object's marker shown before the command
    std::function<void()> command;
    bool starsAfter;   // found or catalogue stars to be shown afterwards
    bool markerAfter;  // the marker to be shown afterwards
  };
  auto automatic = [this](void (*command)(ImageDocument&)) {
    return [this, command] {
      app->automaticProcessing = 1;
      command(*doc);
      app->automaticProcessing = 0;
    };
  };
  auto closeWith = [](const char* button) {
    WhenModal([button](QWidget* dialog) {
      if (QPushButton* b = dialog->findChild<QPushButton*>(button)) {
        b->click();
      } else {
        static_cast<QDialog*>(dialog)->accept();
      }
    });
  };
  const std::vector<Case> cases = {
      {"Zoom In", false, true, [this] { doc->OnZoomIn(); }, true, true},
      {"Zoom Out", true, true, [this] { doc->OnZoomOut(); }, true, true},
      {"Zoom 1:1", false, true, [this] { doc->OnZoomOneToOne(); }, true, true},
      {"View Orientation off", true, true, [this] { doc->OnViewOrientation(); }, true, true},
      {"View Orientation on", false, true, [this] { doc->OnViewOrientation(); }, true, true},
      {"Object Cross on", false, false, [this] { doc->OnViewObjectCross(); }, true, true},
      {"Object Cross off", true, true, [this] { doc->OnViewObjectCross(); }, true, false},
      {"Histogram", false, true,
       [&] {
         closeWith("okButton");
         doc->OnHistogram();
       },
       true, true},
      {"Gradient", true, true, [] { ImageDocument::OnGradient(); }, true, true},
      {"AutoFlat", false, true, [] { ImageDocument::OnAutoFlat(); }, true, true},
      {"Hot Pixels", true, true, [] { ImageDocument::OnHotPixels(); }, true, true},
      {"Star Finding OK", true, true,
       [&] {
         closeWith("okButton");
         OnStarFinding(*doc);
       },
       true, true},
      {"Automatic star finding", true, true, automatic(&OnStarFinding), true, true},
      {"Accepted match", false, true, automatic(&OnMatching), true, true},
      // Turning the picture forgets the known object; the flips also the stars.
      {"Rotate 180", false, true, [this] { doc->OnRotate180(); }, true, false},
      {"Mirror", true, true, [this] { doc->OnMirror(); }, false, false},
      {"Vertical Flip", false, true, [this] { doc->OnVerticalFlip(); }, false, false},
      {"Reload", true, true, [this] { doc->ReloadFromFile(); }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    img.starCount = foundStars;
    doc->catalogOverlay = c.catalogue ? 1 : 0;
    img.knownObjectX = 700;
    img.knownObjectY = 300;
    img.knownObjectRate = 2;
    img.knownObjectAngle = 30;
    img.knownObjectShown = c.marker ? 1 : 0;
    // A bare picture first: whatever shows afterwards the command drew.
    doc->markedObjectsShown = 0;
    doc->BuildDisplayBitmap(1);
    doc->markedObjectsShown = 1;
    c.command();
    EXPECT_EQ(doc->catalogOverlay == 1 || img.starCount > 0, c.starsAfter);
    EXPECT_EQ(img.knownObjectShown == 1, c.markerAfter);
    EXPECT_GE(img.markedCount, 1);
    EXPECT_EQ(MissingOverlays(), "");
  }
#endif
}

}  // namespace
}  // namespace velmora::app::testing
