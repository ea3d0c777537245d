// A plate solver's frame with SIP distortion (4000 x 2700 pixels at 2.5",
// 17 pixels of barrel distortion at the corners) in the desktop program:
// the status-bar readout under the mouse, the catalogue overlay after the
// Matching command and the known object's marker put the sky where astropy
// puts it, at the corners too, and the readout keeps the distortion after
// the match.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ui/catalog/catalog_commands.h"
#include "app/ui/star_tools/matching_dialog.h"
#include "app/ui/window/image_document.h"
#include "app/ui/window/image_view.h"
#include "app_fixture.h"
#include "extraction_query.h"
#include "fixture_http_server.h"
#include "gaia_answer.h"
#include "image/coord_text.h"
#include "platform/win_file.h"
#include "tests/image/astropy_sky_cases.h"
#include "wcs_evaluator.h"

namespace fs = std::filesystem;
using velmora::testing::ArcsecondsBetween;
using velmora::testing::AstropySkyCase;
using velmora::testing::AstropySkyCases;

namespace velmora::app::testing {
namespace {

// The case's first points are its corners, edges, centre and a few more;
// the rest are its stars.
constexpr std::size_t kFirstStar = 31;

const AstropySkyCase& SolverCase() {
  for (const AstropySkyCase& c : AstropySkyCases()) {
    if (std::string(c.name).rfind("plate solver", 0) == 0) return c;
  }
  ADD_FAILURE() << "no plate solver case";
  return AstropySkyCases().front();
}

// The frame as the solver left it: 16-bit, a noisy sky of 1000 and round
// stars (FWHM 3 pixels) at the case's star points, where astropy puts them.
std::string StarFrame(const AstropySkyCase& c) {
  std::vector<float> values(static_cast<std::size_t>(c.width) * c.height);
  uint32_t seed = 7;
  for (float& v : values) {
    seed = seed * 1664525u + 1013904223u;
    v = 1000 + static_cast<float>(seed >> 8) / (1u << 24) * 40 - 20;
  }
  for (std::size_t k = kFirstStar; k < c.points.size(); ++k) {
    const double x = c.points[k][0], r = c.points[k][1];
    const double peak = 3000 + 20000 * std::fmod(k * 0.618034, 1.0);
    for (int row = static_cast<int>(r) - 8; row <= static_cast<int>(r) + 8; ++row) {
      for (int column = static_cast<int>(x) - 8; column <= static_cast<int>(x) + 8; ++column) {
        const double d2 = (column - x) * (column - x) + (row - r) * (row - r);
        values[static_cast<std::size_t>(row) * c.width + column] +=
            static_cast<float>(peak * std::exp(-d2 / 3.25));
      }
    }
  }
  std::string data;
  data.reserve(values.size() * 2);
  for (float v : values) {
    const auto whole = static_cast<int16_t>(std::lround(std::min(v, 32000.0f)));
    data.push_back(static_cast<char>((whole >> 8) & 0xFF));
    data.push_back(static_cast<char>(whole & 0xFF));
  }
  std::vector<std::string> cards = {velmora::testing::TextCard("DATE-OBS", "2024-03-01T21:30:00"),
                                    velmora::testing::NumberCard("EXPTIME", "60.0")};
  for (const std::string& card : c.cards) cards.push_back(velmora::testing::RawCard(card));
  return velmora::testing::ImageFile(16, c.width, c.height, cards, data);
}

class DistortedFrame : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    fs::create_directories(drive.root() / "solved");
    drive.Write("solved/m31.fit", StarFrame(c));
    doc = app->OpenDocumentFile("C:\\solved\\m31.fit");
    ASSERT_NE(doc, nullptr);
    doc->views().front()->parentWidget()->resize(420, 340);
    doc->OnZoomOneToOne();
    EXPECT_TRUE(messages->texts().empty()) << messages->texts().front();
    messages->Clear();
  }

  // The status-bar readout of image column x, buffer row r: the view
  // scrolled to show it and the mouse moved onto it.
  QString Readout(int x, int r) {
    ImageView* view = doc->views().front();
    const QSize port = view->viewport()->size();
    const int screenRow = doc->displayBitmap->height() - 1 - r;
    view->SetScrollPosition(
        {std::max(0, x - port.width() / 2), std::max(0, screenRow - port.height() / 2)});
    const QPoint s = view->scrollPosition();
    const QPoint client(static_cast<int>((x + 0.5) * doc->zoom) - s.x(),
                        static_cast<int>((screenRow + 0.5) * doc->zoom) - s.y());
    SendMouse(view->viewport(), QEvent::MouseMove, client, Qt::NoButton, Qt::NoButton);
    return frame().PaneText(0);
  }

  // Every corner, edge and the centre read under the mouse as astropy
  // reads them; the readout shows 0.01 s of RA and 0.1" of declination.
  void ExpectReadoutAsAstropy(const char* when) {
    SCOPED_TRACE(when);
    for (std::size_t k = 0; k < kFirstStar; ++k) {
      const auto& p = c.points[k];
      if (p[0] != std::floor(p[0]) || p[1] != std::floor(p[1])) continue;
      const QString text = Readout(static_cast<int>(p[0]), static_cast<int>(p[1]));
      ASSERT_TRUE(text.startsWith(QString("(x=%1,y=%2)").arg(p[0]).arg(p[1])))
          << text.toStdString();
      double ra, dec;
      ASSERT_TRUE(ReadoutSky(text, ra, dec)) << text.toStdString();
      EXPECT_LT(ArcsecondsBetween(p[2], p[3], ra, dec), 0.3) << text.toStdString();
    }
  }

  // The frame's catalogue list as the GAIA extraction writes it.
  void WriteCatalogueList() {
    const image::FitsImage& image = doc->image;
    catalog::CatalogQuery query = velmora::testing::ExtractionQueryOf(image);
    query.exposureText = "060.0";
    std::vector<velmora::testing::GaiaSource> sources;
    for (std::size_t k = kFirstStar; k < c.points.size(); ++k) {
      sources.push_back({std::to_string(4000000000000000000LL + k), c.points[k][2], c.points[k][3],
                         0, 0, 10 + 5 * std::fmod(k * 0.618034, 1.0)});
    }
    std::string list, error;
    ASSERT_EQ(query.BuildGaiaStarList(velmora::testing::GaiaAnswer(sources), image.centreX,
                                      image.centreY, 3, list, error),
              static_cast<int>(sources.size()))
        << error;
    ASSERT_TRUE(platform::WriteFileAtomic("C:\\solved\\m31.gaia", list));
  }

  // Palette index of the picture at image column x, buffer row r.
  int Shown(int x, int r) const {
    const QImage& picture = doc->picture();
    return picture.pixelIndex(x, picture.height() - 1 - r);
  }

  const AstropySkyCase& c = SolverCase();
  ImageDocument* doc = nullptr;
};

TEST_F(DistortedFrame, TheReadoutReadsTheSkyAsAstropyDoes) { ExpectReadoutAsAstropy("as opened"); }

TEST_F(DistortedFrame, TheMatchedOverlayTheReadoutAndTheMarkerStayOnTheDistortedSky) {
  WriteCatalogueList();
  app->automaticProcessing = 1;
  OnStarFinding(*doc);
  app->automaticProcessing = 0;
  ASSERT_GT(doc->image.starCount, 150);
  messages->Clear();
  WhenShown<MatchingDialog>([](MatchingDialog& dialog) { dialog.OnOK(); });
  OnMatching(*doc);
  ASSERT_TRUE(messages->texts().empty()) << messages->texts().front();
  ASSERT_EQ(doc->catalogOverlay, 1);

  // Every catalogue star where astropy puts it, the corners included, and
  // drawn there: the centre mark of its outline.
  const stars::StarMatcher& matcher = doc->starMatcher;
  ASSERT_EQ(matcher.catalogStarCount, static_cast<int>(c.points.size() - kFirstStar));
  double worst = 0;
  for (int i = 0; i < matcher.catalogStarCount; ++i) {
    const auto& p = c.points[kFirstStar + i];
    worst = std::max(worst, std::hypot(matcher.workX[i] - p[0], matcher.workY[i] - p[1]));
    EXPECT_EQ(
        Shown(static_cast<int>(matcher.workX[i] + 0.5), static_cast<int>(matcher.workY[i] + 0.5)),
        255);
    EXPECT_LT(std::hypot(std::floor(matcher.workX[i] + 0.5) - p[0],
                         std::floor(matcher.workY[i] + 0.5) - p[1]),
              1.0)
        << p[0] << "," << p[1];
  }
  EXPECT_LT(worst, 0.5);

  // After the match the readout still holds the distortion.
  ExpectReadoutAsAstropy("after the match");

  // A known object at the sky of the star nearest a corner is marked on it.
  std::size_t corner = kFirstStar;
  for (std::size_t k = kFirstStar; k < c.points.size(); ++k) {
    if (c.points[k][0] + c.points[k][1] < c.points[corner][0] + c.points[corner][1]) corner = k;
  }
  const auto& star = c.points[corner];
  ASSERT_LT(star[0] + star[1], 600);
  velmora::testing::FixtureHttpServer scout([&star](const velmora::testing::FixtureRequest&) {
    velmora::testing::FixtureResponse response;
    char median[200];
    std::snprintf(median, sizeof median,
                  "\"ra\":\"%.8f\",\"dec\":\"%+.8f\",\"rate\":\"40.0\",\"pa\":\"90.0\","
                  "\"vmag\":\"20.1\"",
                  star[2], star[3]);
    response.body =
        std::string(
            "{\"signature\":{\"source\":\"NASA/JPL Scout API\",\"version\":\"1.3\"},"
            "\"tdes\":\"P21abcd\",\"eph\":[{\"time\":\"2024-03-01 21:30\",\"median\":{") +
        median + "},\"sigma-pos\":\"12.3\"}]}";
    return response;
  });
  ServiceAddresses().scout = scout.address();
  doc->image.observatoryCode = "A12";
  doc->image.objectName = "P21abcd";
  WhenModal([](QWidget* dialog) { dialog->findChild<QPushButton*>("scoutButton")->click(); });
  EXPECT_TRUE(doc->FindKnownObject());
  ServiceAddresses() = OnlineServiceAddresses();
  EXPECT_EQ(doc->image.knownObjectShown, 1);
  EXPECT_EQ(doc->image.knownObjectX, std::floor(star[0] + 0.5));
  EXPECT_EQ(doc->image.knownObjectY, std::floor(star[1] + 0.5));
}

}  // namespace
}  // namespace velmora::app::testing
