// The catalogue predictions of a solved frame: a star list written for the
// frame, loaded by the matcher and turned as the automatic matching turns
// it, puts every star where astropy puts it, whatever the frame's
// reference pixel, field size, declination, scales or skew.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "catalog/catalog_query.h"
#include "image/fits_image.h"
#include "platform/scripted_message_service.h"
#include "platform/win_file.h"
#include "stars/star_matcher.h"
#include "tests/catalog/extraction_query.h"
#include "tests/catalog/gaia_answer.h"
#include "tests/image/astropy_sky_cases.h"
#include "tests/support/temp_drive.h"

using namespace velmora::testing;
using velmora::platform::ScopedScriptedMessages;

namespace {

TEST(SkyPredictions, TheMatcherPlacesEveryStarWhereAstropyDoes) {
  TempDrive drive;
  ScopedScriptedMessages messages;
  for (const AstropySkyCase& c : AstropySkyCases()) {
    SCOPED_TRACE(c.name);
    drive.Write("frame.fit", AstropySkyFrame(c));
    velmora::image::FitsImage image;
    velmora::image::FitsLoadSettings settings;
    settings.useWcsForRaDec = 1;
    ASSERT_TRUE(image.LoadFits("C:\\frame.fit", settings));

    velmora::catalog::CatalogQuery query = ExtractionQueryOf(image);
    std::vector<GaiaSource> sources;
    for (std::size_t k = 0; k < c.points.size(); ++k) {
      sources.push_back(
          {std::to_string(4000000000000000000LL + k), c.points[k][2], c.points[k][3], 0, 0, 12});
    }
    std::string list, error;
    const int count =
        query.BuildGaiaStarList(GaiaAnswer(sources), image.centreX, image.centreY, 3, list, error);
    ASSERT_EQ(count, static_cast<int>(sources.size())) << error;
    ASSERT_TRUE(velmora::platform::WriteFileAtomic("C:\\frame.gaia", list));

    velmora::stars::StarMatcher matcher;
    ASSERT_EQ(matcher.LoadCatalogList("C:\\frame", true), 0);
    ASSERT_EQ(matcher.catalogStarCount, count);
    // As the automatic matching does: the camera at the centre pixel, the
    // list turned by the frame's turn.
    matcher.cameraX = image.centreX;
    matcher.cameraY = image.centreY;
    matcher.ResetWorkingPositions();
    matcher.TransformWorkingPositions(0, 0, 0, image.positionAngle);
    for (int k = 0; k < count; ++k) {
      // The list's columns keep 0.01 pixel.
      EXPECT_LT(std::hypot(matcher.workX[k] - c.points[k][0], matcher.workY[k] - c.points[k][1]),
                0.02)
          << c.points[k][0] << "," << c.points[k][1];
    }
  }
  EXPECT_TRUE(messages->texts().empty());
}

}  // namespace
