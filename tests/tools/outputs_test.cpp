#include "tools/skygen/outputs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "skygen_probe.h"
#include "tools/skygen/field.h"
#include "tools/skygen/render.h"
#include "tools/skygen/sky.h"

namespace velmora::skygen {
namespace {

const char* kSmallField = R"(
name test
seed 7
centre 10:12:34.567 +12:34:56.78
scale 1.5
rotation 0.6
size 256 200
fwhm 3
exposure 60
start 2026-03-14T21:30:00.999
stars 40
magnitudes 12 17
margin 12
hot_pixels 3
object A1 10:12:34.000 +12:34:30.00 2.0 250 15.5
object Far 10:20:00.000 +12:34:30.00 2.0 250 15.5
)";

struct Generated {
  FieldDescription field;
  Sky sky;
  std::vector<Source> sources;
};

Generated Generate(const std::string& text) {
  Generated g;
  g.field = ParseFieldDescription(text);
  g.sky = BuildSky(g.field);
  g.sources = PlaceSources(g.field, g.sky, g.sky.frames[0]);
  return g;
}

double Columns(const std::string& line, size_t first, size_t last) {
  return std::strtod(line.substr(first, last - first + 1).c_str(), nullptr);
}

TEST(StarList, HeaderLinesHoldTheirFieldsInTheirColumns) {
  Generated g = Generate(kSmallField);
  auto lines = probe::Lines(FormatStarList(g.field, g.sky, g.sky.frames[0], g.sources));
  ASSERT_GE(lines.size(), 5u);
  // The reader keeps the time with two decimals, cut, not rounded.
  EXPECT_EQ(lines[0], "Exposure      2026-03-14 21:30:00.99  060.0");
  EXPECT_EQ(lines[1], "Center        10 12 34.567   12 34 56.78");
  EXPECT_EQ(lines[2], "Axis          10 12 34.567  +12 34 56.78");
  EXPECT_EQ(lines[3], "camera" + std::string(47, ' ') + "  128.00   100.00");
  // The reference pixel (CRPIX 129, 101) as the list counts pixels, from 0.
  EXPECT_EQ(lines[4], "chip" + std::string(49, ' ') + "  128.00   100.00");
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(lines[i].size() <= 51 || lines[i][51] == ' ') << "header line " << i;
  }

  std::string south = kSmallField;
  south.replace(south.find("+12:34:56.78"), 12, "-05:06:07.89");
  south.replace(south.find("exposure 60"), 11, "exposure 7.5");
  Generated s = Generate(south);
  auto southLines = probe::Lines(FormatStarList(s.field, s.sky, s.sky.frames[0], s.sources));
  EXPECT_EQ(southLines[0], "Exposure      2026-03-14 21:30:00.99  007.5");
  EXPECT_EQ(southLines[1], "Center        10 12 34.567  -05 06 07.89");
  EXPECT_EQ(southLines[2], "Axis          10 12 34.567  -05 06 07.89");
  EXPECT_EQ(southLines[1][28], '-');
}

TEST(StarList, StarLinesReadBackAtTheFixedColumns) {
  Generated g = Generate(kSmallField);
  const Frame& frame = g.sky.frames[0];
  auto lines = probe::Lines(FormatStarList(g.field, g.sky, frame, g.sources));
  ASSERT_EQ(lines.size(), 5 + g.sky.stars.size());
  int outside = 0;
  for (size_t i = 0; i < g.sky.stars.size(); ++i) {
    const std::string& line = lines[5 + i];
    const Source& source = g.sources[i];
    ASSERT_EQ(source.index, static_cast<int>(i));
    SCOPED_TRACE(line);
    EXPECT_GE(line.size(), 80u);
    EXPECT_NE(line[51], ' ');
    // Identifier: digits 7 to 18 of the 19-digit source number.
    EXPECT_EQ(line.substr(0, 12), source.id.substr(6, 12));
    EXPECT_EQ(line.substr(12, 2), "  ");
    double ra =
        15.0 * (Columns(line, 14, 15) + Columns(line, 17, 18) / 60 + Columns(line, 20, 25) / 3600);
    double dec = Columns(line, 29, 30) + Columns(line, 32, 33) / 60 + Columns(line, 35, 39) / 3600;
    if (line[28] == '-') dec = -dec;
    EXPECT_NEAR(ra, source.sky.ra, 0.0005 * 15 / 3600 + 1e-12);
    EXPECT_NEAR(dec, source.sky.dec, 0.005 / 3600 + 1e-12);
    EXPECT_NEAR(Columns(line, 42, 46), source.magnitude, 0.005 + 1e-9);
    EXPECT_EQ(Columns(line, 48, 51), static_cast<double>(i + 1));
    // The prediction: the gnomonic offsets from the centre in pixels of the
    // plate scale (x towards the west), about the camera position.
    auto standard = SkyToStandard(frame.plate.centre, source.sky);
    ASSERT_TRUE(standard);
    double px = -standard->xi * kArcsecPerRad / 1.5, py = standard->eta * kArcsecPerRad / 1.5;
    EXPECT_NEAR(Columns(line, 52, 60), 128 + px, 0.005 + 1e-9);
    EXPECT_NEAR(Columns(line, 61, 69), 100 + py, 0.005 + 1e-9);
    // The rotation of 0.6 degrees is left to the matcher: the prediction
    // lies near the true pixel, not on it.
    EXPECT_LT(std::hypot(128 + px - source.x, 100 + py - source.y), 3.0);
    if (source.x < -0.5 || source.y < -0.5 || source.x > 255.5 || source.y > 199.5) ++outside;
  }
  EXPECT_GT(outside, 0) << "the list should hold stars just outside the frame";
}

TEST(ObjectList, MarksTheObjectsOnTheFrameWithTheirTrailBox) {
  Generated g = Generate(kSmallField);
  std::string list = FormatObjectList(g.field, g.sources);
  std::smatch match;
  std::regex line(
      "'([ A-Za-z0-9]+)' +([-0-9.]+) +([-0-9.]+) +([0-9.]+) +([0-9.]+) +([-0-9.]+) \r\n");
  ASSERT_TRUE(std::regex_match(list, match, line)) << list;  // "Far" is off the frame
  const Source& object =
      g.sources.back().id == "A1" ? g.sources.back() : g.sources[g.sources.size() - 2];
  ASSERT_EQ(object.id, "A1");
  EXPECT_EQ(match[1], "     A1");  // a designation, in the report's columns 6-12
  char expected[64];
  std::snprintf(expected, sizeof expected, " %7.2f  %7.2f  ", object.x, object.y);
  EXPECT_NE(list.find(expected), std::string::npos) << list;
  // 2 arcseconds per minute for a minute at 1.5 arcseconds per pixel: a
  // trail of 1.33 pixels; the box is the trail plus twice the seeing.
  EXPECT_NEAR(std::stod(match[4]), 1.333 + 4.0, 0.06);
  EXPECT_EQ(match[5], "4.0");
  // Position angle 250 (west-south-west) with east to the left: towards
  // higher columns and lower rows, 20 degrees below the x axis less the
  // field rotation.
  EXPECT_NEAR(std::stod(match[6]), -(20.0 + 0.6), 0.15);
}

TEST(TruthTable, ListsEverySourceAndHotPixelWithItsFrame) {
  Generated g = Generate(kSmallField);
  probe::TempFolder folder;
  std::string text = FormatTruthTable(g.field, g.sky, g.sky.frames[0], g.sources);
  std::ofstream(folder.path() / "t.csv") << text;
  probe::Truth truth = probe::ReadTruth(folder.path() / "t.csv");
  EXPECT_EQ(truth.Kind("star").size(), g.sky.stars.size());
  EXPECT_EQ(truth.Kind("object").size(), 2u);
  EXPECT_EQ(truth.Kind("hot").size(), 3u);
  EXPECT_EQ(truth.meta.at("middle_utc"), "2026-03-14T21:30:30.999");
  EXPECT_NEAR(truth.Meta("middle_jd"), 2461113.5 + (21 * 3600 + 30 * 60 + 30.999) / 86400.0, 1e-8);
  EXPECT_EQ(truth.meta.at("reader_flip"), "0");
  for (const auto* row : truth.Kind("star")) {
    // The catalogue position moved by its proper motion to the middle of
    // the exposure gives the listed position.
    double years = (truth.Meta("middle_jd") - 2457389.0) / 365.25;
    double dec =
        probe::Field(*row, "dec_j2016_deg") + probe::Field(*row, "pmdec_mas_yr") * years / 3.6e6;
    EXPECT_NEAR(dec, probe::Field(*row, "dec_deg"), 1e-9);
    EXPECT_EQ(row->at("ra").size(), 12u);
  }
}

}  // namespace
}  // namespace velmora::skygen
