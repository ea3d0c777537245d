#include "centroid/measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "centroid/columns.h"
#include "centroid/fit_models.h"
#include "centroid/fits_reader.h"
#include "centroid/setup_input.h"
#include "fixtures.h"
#include "temp_drive.h"

namespace velmora::spotwell {
namespace {

using testing::CataloguePrefix;
using testing::MakeSynthImage;
using testing::StarMatchLine;
using testing::SynthStar;

// A run state on a synthetic image, with line 1 and the given lines.
RunState MakeState(const testing::SynthImage& im, const std::vector<std::string>& lines,
                   bool fresh = true) {
  RunState state;
  state.fresh = fresh;
  state.image.naxis1 = im.nx;
  state.image.naxis2 = im.ny;
  state.image.bitpix = -32;
  state.image.gain = 2.0f;
  for (double v : im.pixels) state.image.pixels.push_back(static_cast<float>(v));
  std::vector<std::string> all = {"img.fit"};
  all.insert(all.end(), lines.begin(), lines.end());
  for (const std::string& text : all) {
    LineEntry e;
    e.linetext = common::FitTo(text, 147);
    e.xinput = static_cast<float>(ReadReal(e.linetext, 53, 61).value_or(0));
    e.yinput = static_cast<float>(ReadReal(e.linetext, 62, 70).value_or(0));
    state.lines.push_back(e);
  }
  state.nlines = static_cast<int>(state.lines.size());
  state.pixel_mask_loaded = true;
  state.pass = 1;
  state.trail.mean_width = 2.4f;
  return state;
}

std::string StarLine(int n, double x, double y, double width = 3.0, double length = 0,
                     double angle = 0) {
  return StarMatchLine(
      CataloguePrefix("4000000000" + std::to_string(10 + n), 1, 2 + n, 3.0, '+', 4, 5, 6.0, n), x,
      y, length, width, angle);
}

// One turn of line 2 with the aperture radius of the record set to r.
std::string OneTurn(const testing::SynthImage& im, double x, double y, double r) {
  std::string line = StarLine(1, x, y);
  OverwriteColumns(line, 119, 123, FormatReal(r, 5, 1));
  RunState state = MakeState(im, {line});
  std::ostringstream out, err;
  MeasureLine(state, 1, out, err);
  return state.lines[1].linetext;
}

TEST(MeasureLine, ApertureAtTheEdgesAndOutsideTheField) {
  const auto flat = MakeSynthImage(40, 30, 1000,
                                   {{5.5, 15, 20000, 1.2},
                                    {34.5, 15, 20000, 1.2},
                                    {20, 5.5, 20000, 1.2},
                                    {20, 24.5, 20000, 1.2}},
                                   2.0, 3);
  struct Case {
    const char* what;
    double x, y, r;
    std::string reject;  // empty: measured, with radius `radius`
    double radius;
  };
  const Case cases[] = {
      {"left edge shrinks", 5.5, 15, 10, "", 5.5},
      // The right and top edges behave like the left and bottom ones.
      {"right edge shrinks", 34.5, 15, 10, "", 5.5},
      {"bottom edge shrinks", 20, 5.5, 10, "", 5.5},
      {"top edge shrinks", 20, 24.5, 10, "", 5.5},
      {"too close to shrink", 1.5, 15, 10, "  reject - aperture extends beyond array", 0},
      {"right, too close", 38.5, 15, 10, "  reject - aperture extends beyond array", 0},
      {"3 outside, radius 5", -3, 15, 5, "  reject - aperture extends beyond array", 0},
      {"3 outside, radius 2", -3, 15, 2, "  reject - outside field", 0},
      {"above the top, radius 2", 20, 33, 2, "  reject - outside field", 0},
  };
  for (const Case& c : cases) {
    const std::string text = OneTurn(flat, c.x, c.y, c.r);
    if (c.reject.empty()) {
      EXPECT_FALSE(IsRejected(text)) << c.what << ": " << text;
      EXPECT_EQ(Columns(text, 119, 123), FormatReal(c.radius, 5, 1)) << c.what;
    } else {
      EXPECT_EQ(Columns(text, 13, 52), common::FitTo(c.reject, 40)) << c.what;
      EXPECT_EQ(Columns(text, 1, 12), Columns(StarLine(1, 0, 0), 1, 12)) << c.what;
    }
  }
}

// A line's aperture may hold up to the pixels of the widest aperture the
// setup takes (radius 30) about the longest trail a line may give (500
// pixels): whatever the radius and the trail, a larger one is rejected
// with a message that names the line.
TEST(MeasureLine, AFitWindowBeyondTheBoundIsRejectedNamingTheLine) {
  const auto im = MakeSynthImage(400, 400, 1000, {{200, 200, 200000, 1.5, 40, 30}}, 2.0, 4, false);
  struct Case {
    double r, length, width;
    bool rejected;
  };
  const Case cases[] = {
      {30.0, 0, 3.0, false},      // pi 30^2 = 2827.4
      {50.0, 0, 3.0, false},      // 7854.0
      {5.0, 276.0, 3.0, false},   // 2838.5
      {7.0, 300.0, 3.0, false},   // 4353.9
      {30.0, 500.0, 3.0, false},  // 32827.4
      {30.1, 500.0, 3.0, true},   // 32946.3
      {40.0, 420.0, 3.0, true},   // 38626.5
      {35.0, 2.0, 499.0, true},   // the width is the trail's length: 38778.5
  };
  for (const Case& c : cases) {
    std::string line = StarLine(1, 200, 200, 3.0, c.length, 30.0);
    OverwriteColumns(line, 89, 94, FormatReal(c.width, 6, 2));
    OverwriteColumns(line, 119, 123, FormatReal(c.r, 5, 1));
    RunState state = MakeState(im, {line});
    state.pass = 2;  // a line fitted before: its own shape is the start
    std::ostringstream out, err;
    MeasureLine(state, 1, out, err);
    const std::string what = "radius " + std::to_string(c.r) + " length " +
                             std::to_string(c.length) + " width " + std::to_string(c.width);
    const bool window_reject = Columns(state.lines[1].linetext, 13, 52) ==
                               common::FitTo("  reject - fit window too large", 40);
    EXPECT_EQ(window_reject, c.rejected) << what << ": " << state.lines[1].linetext;
    EXPECT_EQ(err.str().find("Line 2: an aperture of radius ") != std::string::npos, c.rejected)
        << what << ": " << err.str();
    if (c.r == 40.0) {
      EXPECT_NE(err.str().find("Line 2: an aperture of radius 40.0 about a trail of 420.00 pixels "
                               "holds about 38627 pixels, more than the 32827 a line's fit takes - "
                               "line rejected"),
                std::string::npos)
          << err.str();
    }
  }
}

TEST(MeasureLine, SnrTestsOfStarsAndObjects) {
  // An empty sky with a hole: the aperture sum is not positive for a star
  // in a field of zeros, and the SNR is 0, not NaN.
  testing::SynthImage zero{30, 30, 0, std::vector<double>(900, 0.0)};
  EXPECT_EQ(Columns(OneTurn(zero, 15, 15, 3), 13, 34), "  reject - SNR too low");
  const auto faint = MakeSynthImage(30, 30, 1000, {{15, 15, 30, 1.2}}, 2.0, 5);
  EXPECT_EQ(Columns(OneTurn(faint, 15, 15, 3), 13, 34), "  reject - SNR too low");
  // An object line with the same SNR goes on to the fit.
  RunState state = MakeState(faint, {FormatObjectLine({"Faint", 15, 15, 0, 0, 0}, 3.0f) + "  "});
  OverwriteColumns(state.lines[1].linetext, 71, 81, "        0.0");
  std::ostringstream out, err;
  MeasureLine(state, 1, out, err);
  EXPECT_FALSE(IsRejected(state.lines[1].linetext)) << state.lines[1].linetext;
  EXPECT_EQ(Columns(state.lines[1].linetext, 89, 94),
            " -2.40");  // negated mean width: position fit
}

// Columns 13-14 count the low pixels of the measurement the line holds: a
// dead pixel that the first turn's aperture held and the next one's, at the
// fitted place, does not, leaves no count behind; the bad pixel list keeps
// it.
TEST(MeasureLine, TheLowPixelCountIsThatOfTheMeasurementWritten) {
  auto im = MakeSynthImage(40, 40, 1000, {{21.6, 20.0, 40000, 1.1}}, 2.0, 6);
  im.pixels[static_cast<size_t>(20) * 40 + 17] = 0.0;  // 2.7 from the given place
  std::string line = StarLine(1, 20.0, 20.0, 2.4);
  OverwriteColumns(line, 119, 123, "  3.0");
  RunState state = MakeState(im, {line});
  std::ostringstream out, err;
  MeasureLine(state, 1, out, err);
  const std::string first = state.lines[1].linetext;
  ASSERT_FALSE(IsRejected(first)) << first;
  EXPECT_EQ(Columns(first, 13, 14), " 1") << first;
  EXPECT_NEAR(*ReadReal(first, 53, 61), 21.6, 0.1) << first;
  state.pass = 2;
  MeasureLine(state, 1, out, err);
  const std::string second = state.lines[1].linetext;
  ASSERT_FALSE(IsRejected(second)) << second;
  EXPECT_EQ(Columns(second, 13, 14), "  ") << second;
  EXPECT_EQ(Columns(second, 1, 12), Columns(line, 1, 12));
  EXPECT_EQ(state.image.bad_pixels.count(20 * 40 + 17), 1u);
}

TEST(MeasureLine, WithoutAStarsMeanWidthALineFitsItsOwn) {
  // No star measured yet: no mean width to fix, so the width is fitted,
  // never taken as 0.
  const auto im = MakeSynthImage(40, 40, 1000, {{20.2, 19.7, 40000, 1.1}}, 2.0, 8);
  for (float mean : {0.0f, 0.8f}) {
    RunState state = MakeState(im, {FormatObjectLine({"Lone", 20.2f, 19.7f, 0, 0, 0}, 5.0f)});
    OverwriteColumns(state.lines[1].linetext, 71, 81, "        0.0");
    state.trail.mean_width = mean;
    std::ostringstream out, err;
    MeasureLine(state, 1, out, err);
    const std::string& t = state.lines[1].linetext;
    EXPECT_NEAR(*ReadReal(t, 89, 94), 2.2, 0.2) << t;
    EXPECT_NEAR(*ReadReal(t, 53, 61), 20.2, 0.05) << t;
  }
}

TEST(MeasureLine, TrailOrientationAndUnfinishedUncertainties) {
  const auto im = MakeSynthImage(60, 60, 1000, {{30, 30, 40000, 1.2, 8, -30}}, 2.0, 9);
  // Length 3 and width 8: exchanged, the angle plus 90 normalised: 60 -> -30.
  std::string line = StarLine(1, 30, 30, 8.0, 3.0, 60.0);
  OverwriteColumns(line, 132, 147, "    0.07    0.09");  // the line's own earlier uncertainties
  RunState state = MakeState(im, {line});
  std::ostringstream out, err;
  MeasureLine(state, 1, out, err);
  const std::string& t = state.lines[1].linetext;
  ASSERT_FALSE(IsRejected(t)) << t;
  EXPECT_NEAR(*ReadReal(t, 82, 88), 8.0, 1.0) << t;
  EXPECT_NEAR(*ReadReal(t, 95, 102), -30.0, 3.0) << t;
  EXPECT_NEAR(*ReadReal(t, 53, 61), 30.0, 0.1);
  // Not finished in this turn: its own uncertainties stay.
  EXPECT_EQ(Columns(t, 132, 147), "    0.07    0.09");
  EXPECT_EQ(state.lines[1].linestatus, ' ');
}

TEST(MeasureLine, ConvergedLineIsFinishedWithItsOwnScan) {
  const auto im =
      MakeSynthImage(40, 40, 1000, {{20.3, 19.6, 30000, 1.2}, {10, 30, 30000, 1.2}}, 2.0, 4);
  RunState state = MakeState(im, {StarLine(1, 20.3, 19.6), StarLine(2, 10, 30)});
  std::ostringstream out, err;
  for (int pass = 1; pass <= 10 && state.lines[1].linestatus != 'D'; ++pass) {
    state.pass = pass;
    MeasureLine(state, 1, out, err);
  }
  ASSERT_EQ(state.lines[1].linestatus, 'D');
  const std::string& t = state.lines[1].linetext;
  const double sx = *ReadReal(t, 132, 139), sy = *ReadReal(t, 140, 147);
  EXPECT_GE(sx, 0.01);
  EXPECT_LT(sx, 0.2);
  EXPECT_GE(sy, 0.01);
  // The other line, not yet measured, carries nothing of this scan.
  EXPECT_EQ(Columns(state.lines[2].linetext, 132, 147), std::string(16, ' '));
  EXPECT_NE(out.str().find('\r'), std::string::npos);
}

TEST(MeasureLine, VerboseDiagnosticsHotSkyPixelAndPixelMask) {
  auto im = MakeSynthImage(40, 40, 1000, {{20, 20, 30000, 1.2}}, 2.0, 6, false);
  im.pixels[static_cast<size_t>(20) * 40 + 26] = 9000;  // hot pixel in the sky annulus (d = 6)
  std::string line = StarLine(1, 20, 20);
  OverwriteColumns(line, 119, 123, "  3.0");
  RunState state = MakeState(im, {line});
  state.settings.verbose = true;
  state.settings.inneredge = 1.5f;
  state.settings.outeredge = 2.5f;
  // One masked pixel inside the aperture circle, one in the window corner.
  state.pixel_mask = {{17, 17}, {21, 20}};  // sorted by row, as the run keeps them
  std::ostringstream out, err;
  MeasureLine(state, 1, out, err);
  const std::string e = err.str();
  EXPECT_NE(e.find("\nx: 12-28   y: 12-28\n"), std::string::npos) << e;
  EXPECT_NE(e.find("Median value =  1000.0\nNoise        =    22.4\nStd devs     = "),
            std::string::npos)
      << e;
  EXPECT_NE(e.find("bad pixel 9000\n"), std::string::npos) << e;
  EXPECT_NE(e.find("Mean value   =  1000.1 +/-  2.2 sdm\nGood pixels  = 107"), std::string::npos)
      << e;
  EXPECT_NE(e.find("; bad pixels = 1\n"), std::string::npos) << e;
  EXPECT_NE(e.find("\nx: 17-23   y: 17-23\n"), std::string::npos) << e;
  // 29 pixels lie within 3.0 of the centre; the mask takes one of them.
  EXPECT_NE(e.find("Number of pixels in object aperture = 28\n"), std::string::npos) << e;
  EXPECT_NE(e.find("FFFTFFF\nFTTTTTF\nFTTTTTF\nTTTTFTT\nFTTTTTF\nFTTTTTF\nFFFTFFF\n"),
            std::string::npos)
      << e;
  // The hot pixel does not reach the bad pixel list: only low pixels do.
  EXPECT_TRUE(state.image.bad_pixels.empty());
}

// A line's next turn may take its previous sky again only when its annulus
// holds the very same pixels: moved a little or far, with a hot pixel that
// only the moved annulus reaches, its record is the one a first turn there
// gives.
TEST(MeasureLine, ATurnAfterAnotherMeasuresAsAFirstTurnThere) {
  auto im = MakeSynthImage(40, 40, 1000, {{20.2, 20.1, 30000, 1.2}}, 2.0, 14);
  im.pixels[static_cast<size_t>(20) * 40 + 28] = 9000;  // 8 from (20, 20), 7.4 from (20.6, 20)
  for (const double moved_x : {20.0, 20.01, 20.6}) {
    std::string line = StarLine(1, 20, 20);
    OverwriteColumns(line, 119, 123, "  3.0");
    RunState state = MakeState(im, {line});
    state.settings.inneredge = 1.5f;
    state.settings.outeredge = 2.5f;
    std::ostringstream out, err;
    MeasureLine(state, 1, out, err);
    std::string second = state.lines[1].linetext;
    ASSERT_FALSE(IsRejected(second));
    OverwriteColumns(second, 53, 61, FormatReal(moved_x, 9, 2));
    OverwriteColumns(second, 62, 70, FormatReal(20.0, 9, 2));
    state.lines[1].linetext = second;
    state.pass = 2;
    MeasureLine(state, 1, out, err);

    RunState first = MakeState(im, {second});
    first.settings = state.settings;
    first.pass = 2;
    MeasureLine(first, 1, out, err);
    EXPECT_EQ(state.lines[1].linetext, first.lines[1].linetext) << moved_x;
  }
}

// A 16-bit image finds its sky median on the ranks of its words: with words
// whose order is not their values' (a negative BSCALE) and a sky of all
// different values, each turn's record and verbose diagnostics are those of
// the same values read as reals.
TEST(MeasureLine, SixteenBitWordsMeasureAsTheirValues) {
  const auto star = MakeSynthImage(40, 40, 0, {{20.2, 19.7, 30000, 1.2}}, 2.0, 1, false);
  // value = 3000 - 0.1 raw = 1000 + star - 0.1 x (a different offset a pixel)
  std::vector<double> raw, values;
  for (size_t k = 0; k < star.pixels.size(); ++k)
    raw.push_back(20000 - 10 * star.pixels[k] + static_cast<double>((k * 617) % 1600) - 800);
  raw[static_cast<size_t>(20) * 40 + 26] = 5000;   // 2500: a hot pixel in the annulus
  raw[static_cast<size_t>(14) * 40 + 20] = 28000;  // 200: a low one
  for (double r : raw) values.push_back(3000.0f + -0.1f * static_cast<float>(r));
  velmora::testing::TempDrive drive;
  drive.Write("words.fit", testing::FitsBytes(
                               16, 40, 40, raw,
                               {testing::Card("BZERO", "3000"), testing::Card("BSCALE", "-0.1")}));
  drive.Write("reals.fit", testing::FitsBytes(-32, 40, 40, values, {}));
  std::string line = StarLine(1, 20, 20);
  OverwriteColumns(line, 119, 123, "  3.0");
  for (const bool verbose : {false, true}) {
    std::string records[2], diagnostics[2];
    const char* names[2] = {"words.fit", "reals.fit"};
    for (int k = 0; k < 2; ++k) {
      RunState state = MakeState(star, {line});
      state.settings.verbose = verbose;
      state.settings.inneredge = 1.5f;
      state.settings.outeredge = 2.5f;
      std::ostringstream read_log, out, err;
      ReadFitsImage(names[k], state.settings, state.image, read_log);
      state.image.gain = 2.0f;
      ASSERT_EQ(state.image.words != nullptr, k == 0);
      if (k == 0) {
        ASSERT_FALSE(state.image.word_ranks.empty());
      }
      MeasureLine(state, 1, out, err);
      records[k] = state.lines[1].linetext;
      diagnostics[k] = err.str();
    }
    ASSERT_FALSE(IsRejected(records[0])) << records[0];
    EXPECT_EQ(records[0], records[1]) << verbose;
    EXPECT_EQ(diagnostics[0], diagnostics[1]) << verbose;
    if (verbose) {
      EXPECT_NE(diagnostics[0].find("bad pixel 200\n"), std::string::npos) << diagnostics[0];
    }
  }
}

TEST(MeasureLine, ProgressLineAndSecondRunSnrThreshold) {
  const auto im = MakeSynthImage(40, 40, 1000, {{20.3, 19.6, 3000, 1.2}}, 2.0, 4);
  const std::string given = StarLine(1, 20.3, 19.6);
  RunState state = MakeState(im, {given}, false);
  state.pass = 7;
  state.kept = 0;
  state.settings.snrthreshold = 1000.0f;
  std::ostringstream out, err;
  MeasureLine(state, 1, out, err);
  // "\r", the status letter, line, quality, kept and pass.
  const std::string o = out.str();
  ASSERT_GE(o.size(), 31u);
  EXPECT_EQ(o[0], '\r');
  EXPECT_EQ(o.substr(1, 6), "     2");
  EXPECT_EQ(o.substr(o.size() - 10), "    1    7");
  EXPECT_EQ(o.substr(o.size() - 25, 15).find('.'), 6u);
  const std::string& t = state.lines[1].linetext;
  EXPECT_EQ(Columns(t, 13, 52), common::FitTo("  reject - SNR below threshold", 40));
  EXPECT_EQ(Columns(t, 53, 147), Columns(common::FitTo(given, 147), 53, 147));  // old numbers kept
  EXPECT_EQ(state.lines[1].linestatus, 'R');
}

// A first run measures every star from the width its own image shows, not
// from the star match file's: a start several times too wide let the
// brightest stars collapse onto one pixel or wander off.
TEST(MeasurePasses, AStarIsMeasuredFromItsOwnWidthWhateverTheFileGives) {
  velmora::testing::TempDrive drive;  // the passes write "seeing.test"
  struct Case {
    double sigma, flux, file_width;
  } cases[] = {
      {0.85, 400000, 5.0}, {0.85, 20000, 5.0}, {0.85, 4000, 5.0},
      {1.3, 200000, 5.0},  {2.2, 200000, 1.2}, {0.7, 200000, 8.0},
  };
  for (const Case& c : cases) {
    const double x0 = 20.37, y0 = 19.71;
    const auto im = MakeSynthImage(40, 40, 1000, {{x0, y0, c.flux, c.sigma}}, 2.0, 11);
    RunState state = MakeState(im, {StarLine(1, x0 + 0.4, y0 - 0.3, c.file_width)});
    std::ostringstream out, err;
    RunMeasurementPasses(state, out, err);
    const std::string& t = state.lines[1].linetext;
    const std::string name = std::to_string(c.sigma) + " " + std::to_string(c.flux) + " " +
                             std::to_string(c.file_width) + ": " + t;
    ASSERT_FALSE(IsRejected(t)) << name;
    ASSERT_EQ(t[53], ' ') << name;
    EXPECT_EQ(state.lines[1].linestatus, 'D') << name;
    EXPECT_NEAR(*ReadReal(t, 53, 61), x0, 0.05) << name;
    EXPECT_NEAR(*ReadReal(t, 62, 70), y0, 0.05) << name;
    EXPECT_NEAR(*ReadReal(t, 89, 94), 2 * c.sigma, 0.1 * 2 * c.sigma) << name;
  }
}

// Images narrower than a star: a hot pixel and an undersampled point. No
// pass writes a width below 1 pixel; the fit stops at the narrowest star.
TEST(MeasurePasses, NoFitIsNarrowerThanAStarCanBe) {
  velmora::testing::TempDrive drive;
  auto spike = MakeSynthImage(40, 40, 1000, {}, 2.0, 12);
  spike.pixels[static_cast<size_t>(20) * 40 + 20] = 30000;
  auto narrow = MakeSynthImage(40, 40, 1000, {{20.1, 19.9, 60000, 0.3}}, 2.0, 13);
  for (const auto* im : {&spike, &narrow}) {
    RunState state = MakeState(*im, {StarLine(1, 20.2, 19.9, 5.0)});
    std::ostringstream out, err;
    int narrowest_written = 0;
    for (int pass = 1; pass <= 50; ++pass) {
      state.pass = pass;
      MeasureLine(state, 1, out, err);
      const std::string& t = state.lines[1].linetext;
      if (IsRejected(t)) break;
      const double width = *ReadReal(t, 89, 94);
      EXPECT_GE(width, 1.0) << "pass " << pass << ": " << t;
      narrowest_written += width == 1.0;
    }
    if (im == &narrow) {
      EXPECT_GT(narrowest_written, 0);
    }
  }
}

// Fewer pixels than parameters: the fit cannot be judged. The warning comes
// once and the restarts end, so the turn's output stays a line or two.
TEST(MeasureLine, AFitThatCannotBeJudgedEndsAtOnceWithOneWarning) {
  testing::SynthImage im{30, 30, 0, std::vector<double>(900, 0.0)};
  im.pixels[static_cast<size_t>(15) * 30 + 15] = 500;
  im.pixels[static_cast<size_t>(15) * 30 + 16] = 200;
  RunState state = MakeState(im, {FormatObjectLine({"Sparse", 15, 15, 0, 3, 0}, 3.0f)});
  std::ostringstream out, err;
  MeasureLine(state, 1, out, err);
  const std::string o = out.str();
  EXPECT_EQ(std::count(o.begin(), o.end(), '\n'), 1) << o;  // the warning line
  EXPECT_EQ(o.find(" Sparse  "), 0u) << o;
  EXPECT_LE(std::count(o.begin(), o.end(), '\r'), 2) << o;  // progress lines
  EXPECT_LT(o.size(), 200u);
}

TEST(TrailStatistics, RejectsTheOddTrailAndEstimatesTheSeeing) {
  velmora::testing::TempDrive drive;
  const testing::SynthImage im{10, 10, 0, std::vector<double>(100, 0.0)};
  std::vector<std::string> lines;
  for (int n = 0; n < 10; ++n) lines.push_back(StarLine(n, 5, 5, 2.5, n == 4 ? 30.0 : 10.0, 20.0));
  RunState state = MakeState(im, lines);
  state.settings.chauvthreshold = 10.0f;
  std::ostringstream err;
  UpdateTrailStatistics(state, err);
  EXPECT_FLOAT_EQ(state.trail.mean_length, 10.0f);
  EXPECT_FLOAT_EQ(state.trail.sd_length, 0.01f);
  EXPECT_NEAR(state.trail.chauvenet, 1.959964, 1e-6);
  for (int n = 0; n < 10; ++n) {
    const std::string& t = state.lines[n + 1].linetext;
    if (n == 4) {
      EXPECT_EQ(Columns(t, 13, 52), common::FitTo("  reject - trail too long or short", 40));
      EXPECT_EQ(state.lines[n + 1].linestatus, 'R');
    } else {
      EXPECT_FALSE(IsRejected(t));
    }
  }
}

TEST(TrailStatistics, SeeingFromMeasuredWidthsOnly) {
  velmora::testing::TempDrive drive;
  const testing::SynthImage im{10, 10, 0, std::vector<double>(100, 0.0)};
  std::vector<std::string> lines;
  for (int n = 0; n < 14; ++n) lines.push_back(StarLine(n, 5, 5, 2.0 + 0.1 * (13 - n)));
  lines.push_back(StarLine(20, 5, 5, 0.8));  // enters the seeing list as 99.0 only
  std::string overflow = StarLine(21, 5, 5);
  OverwriteColumns(overflow, 89, 94, "******");
  lines.push_back(overflow);
  std::string moved = StarLine(22, 5, 5, 1.5);
  moved[70] = ')';
  lines.push_back(moved);
  RunState state = MakeState(im, lines);
  std::ostringstream err;
  UpdateTrailStatistics(state, err);
  EXPECT_NEAR(state.trail.seeing, 2.45, 1e-5);
  EXPECT_NEAR(state.trail.seeing_sd, 0.302765, 1e-5);
  EXPECT_EQ(Columns(state.lines[16].linetext, 13, 52),
            common::FitTo("  reject - field overflow", 40));
  EXPECT_FALSE(IsRejected(state.lines[17].linetext));
  const std::string seeing = drive.Read("seeing.test");
  EXPECT_EQ(seeing.substr(0, 15), " 3.30 3.20 3.10");
  EXPECT_NE(seeing.find(" 2.0099.00"), std::string::npos)
      << seeing;  // 15 entries, the moved line not counted

  // Only two measured widths among five stars: the seeing is their mean, not
  // a mean padded with the 99.0 fillers.
  std::vector<std::string> few = {StarLine(1, 5, 5, 2.0), StarLine(2, 5, 5, 0.5),
                                  StarLine(3, 5, 5, 3.0), StarLine(4, 5, 5, 0.9),
                                  StarLine(5, 5, 5, 0.7)};
  RunState sparse = MakeState(im, few);
  sparse.settings.chauvthreshold = 1000.0f;
  UpdateTrailStatistics(sparse, err);
  EXPECT_FLOAT_EQ(sparse.trail.seeing, 2.5f);

  // A width that a later turn rewrites counts with its new value in the
  // next pass's statistics.
  OverwriteColumns(sparse.lines[1].linetext, 89, 94, FormatReal(4.0, 6, 2));
  UpdateTrailStatistics(sparse, err);
  EXPECT_FLOAT_EQ(sparse.trail.seeing, 3.5f);
}

TEST(TrailStatistics, AnglesAcrossTheWrapAreOneDirection) {
  velmora::testing::TempDrive drive;
  const testing::SynthImage im{10, 10, 0, std::vector<double>(100, 0.0)};
  std::vector<std::string> lines;
  const double angles[] = {89, -89, 88.5, -88.5, 89.5, -89.5, 89, -89, 88, 45};
  for (int n = 0; n < 10; ++n) lines.push_back(StarLine(n, 5, 5, 2.5, 10.0, angles[n]));
  RunState state = MakeState(im, lines);
  std::ostringstream err;
  UpdateTrailStatistics(state, err);
  EXPECT_NEAR(std::fabs(state.trail.mean_angle), 89.9, 0.5);
  EXPECT_LT(state.trail.sd_angle, 2.0f);
  for (int n = 0; n < 9; ++n) EXPECT_FALSE(IsRejected(state.lines[n + 1].linetext)) << angles[n];
  EXPECT_EQ(Columns(state.lines[10].linetext, 13, 49), "  reject - trail too steep or shallow");
}

}  // namespace
}  // namespace velmora::spotwell
