// A frame flipped, mirrored or turned by 180 degrees and saved is a frame of
// its own: read again, the catalogue list made for it (as the GAIA
// extraction makes it, from the reader's plate) is matched by the automatic
// matching, and the matched stars lie on their true positions in the
// turned pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/core/auto_matching.h"
#include "app/core/fits_load_settings_from.h"
#include "app/core/settings_record.h"
#include "catalog/catalog_query.h"
#include "image/coord_text.h"
#include "image/display_bitmap.h"
#include "image/fits_image.h"
#include "platform/scripted_message_service.h"
#include "platform/win_file.h"
#include "stars/star_matcher.h"
#include "tests/support/temp_drive.h"
#include "tests/tools/skygen_probe.h"
#include "tools/skygen/field.h"
#include "tools/skygen/night.h"

namespace velmora {
namespace {

// A 480 x 360 field turned 23 degrees, 1.2" a pixel.
constexpr int kWidth = 480, kHeight = 360;
const char* kField =
    "name turned\nseed 77\ncentre 05:31:12.250 -04:12:30.50\nscale 1.2\nrotation 23\n"
    "size 480 360\npixel_size 9.0\nfwhm 3.0\nsky 900\nbias 100\ngain 1.5\nread_noise 8.0\n"
    "zero_point 20.0\nsaturation 65535\nbitpix 16\nhot_pixels 0\nexposure 120\n"
    "start 2026-03-14T21:30:00.000\nframes 1\nstars 260\nmagnitudes 10.0 15.5\nmargin 20\n"
    "min_separation 8\n";

enum class Turn { Flip, Mirror, Rotate180 };

TEST(TurnedFrameMatching, SavedTurnedFramesMatchAgain) {
  testing::TempDrive drive;
  platform::ScopedScriptedMessages messages;
  skygen::GenerateNight(skygen::ParseFieldDescription(kField), drive.root());
  const auto truth = skygen::probe::ReadTruth(drive.root() / "turned_01.truth.csv");
  const auto stars = truth.Kind("star");
  std::string answer = "source_id,ra,dec,pmra,pmdec,phot_g_mean_mag\n";
  for (const auto* star : stars) {
    answer += star->at("id") + "," + star->at("ra_j2016_deg") + "," + star->at("dec_j2016_deg") +
              "," + star->at("pmra_mas_yr") + "," + star->at("pmdec_mas_yr") + "," +
              star->at("mag") + "\n";
  }
  app::SettingsRecord settings;
  app::SetDefaultSettings(settings);

  const std::vector<std::vector<Turn>> sequences = {{Turn::Flip},
                                                    {Turn::Mirror},
                                                    {Turn::Rotate180},
                                                    {Turn::Rotate180, Turn::Mirror, Turn::Mirror}};
  for (const std::vector<Turn>& turns : sequences) {
    SCOPED_TRACE(static_cast<int>(turns[0]));
    image::FitsLoadSettings load = app::FitsLoadSettingsFrom(settings);
    image::FitsImage image;
    ASSERT_TRUE(image::OpenImageWithoutPicture(image, "C:\\turned_01.fit", load, 0));
    bool columns = false, rows = false;
    for (Turn t : turns) {
      if (t == Turn::Flip) image.FlipVertical();
      if (t == Turn::Mirror) image.MirrorHorizontal();
      if (t == Turn::Rotate180) image.Rotate180();
      columns ^= t != Turn::Flip;
      rows ^= t != Turn::Mirror;
    }
    ASSERT_TRUE(image.SaveFits("C:\\turned.fit"));

    image::FitsImage again;
    load = app::FitsLoadSettingsFrom(settings);
    ASSERT_TRUE(image::OpenImageWithoutPicture(again, "C:\\turned.fit", load, 0));
    // The list the extraction writes for the frame read again.
    catalog::CatalogQuery query;
    query.image = &again;
    query.centreRaText = image::FormatRaSexagesimal(image::ParseRaText(again.raWorkText));
    query.centreDecText =
        image::FormatDecSexagesimal(image::ParseDecFixedColumns(again.decWorkText));
    query.dateText = again.dateObs;
    query.timeText = again.timeObs;
    query.exposureText = "120.0";
    query.plateScale = again.scaleX;
    query.cameraX = again.centreX;
    query.cameraY = again.centreY;
    query.TakeAxisFromImage(again);
    std::string list, error;
    ASSERT_EQ(query.BuildGaiaStarList(answer, again.centreX, again.centreY, 3, list, error),
              static_cast<int>(stars.size()))
        << error;
    ASSERT_TRUE(platform::WriteFileAtomic("C:\\turned.gaia", list));

    app::AutomaticStarFinding(again, {});
    stars::StarMatcher matcher([&settings] { return app::MatchSettingsFrom(settings); });
    matcher.AllocateWorkArrays();
    uint8_t catalogTurned = 0;
    const app::MatchResult match = app::AutomaticMatching(again, matcher, catalogTurned, settings);
    ASSERT_EQ(match.outcome, app::MatchOutcome::Accepted) << match.kept << " kept";
    EXPECT_TRUE(match.starMatchFileWritten);
    // The matched catalogue stars on their true pixels of the turned frame.
    int inside = 0, close = 0;
    for (size_t i = 0; i < stars.size(); ++i) {
      double x = skygen::probe::Field(*stars[i], "x"), y = skygen::probe::Field(*stars[i], "y");
      if (columns) x = kWidth - 1 - x;
      if (rows) y = kHeight - 1 - y;
      if (x < 10 || y < 10 || x > kWidth - 11 || y > kHeight - 11) continue;
      ++inside;
      close += std::hypot(matcher.workX[i] - x, matcher.workY[i] - y) < 1.0;
    }
    EXPECT_GT(inside, 100);
    EXPECT_GE(close, inside * 95 / 100) << close << " of " << inside;
  }
}

}  // namespace
}  // namespace velmora
