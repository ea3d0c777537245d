#include "app/core/matching_adjustment.h"

#include <gtest/gtest.h>

namespace velmora::app {
namespace {

MatchingAdjustment Opened(double rotation = 12.34, double pixelSize = 1.23456) {
  stars::StarMatcher matcher;
  matcher.shiftX = 5.4;
  matcher.shiftY = -2.6;
  matcher.scaleError = 0.001;
  MatchingAdjustment a;
  a.FillFromSolution(matcher, pixelSize);
  a.Initialise(0, rotation);
  a.AllSliderReports(pixelSize);
  return a;
}

// The fields show the solution cut to the sliders and whole pixels, but what
// is applied is the solution as measured until the user changes a value.
TEST(MatchingAdjustment, OpeningShowsTheSlidersButKeepsTheMeasuredSolution) {
  const MatchingAdjustment a = Opened();
  EXPECT_EQ(a.shiftXText, "   +5");
  EXPECT_EQ(a.shiftYText, "   -3");
  EXPECT_EQ(a.rotationText, "+12.3");
  EXPECT_EQ(a.pixelSizeText, "1.2346");
  EXPECT_EQ(a.magnitudeText, "+22.0");
  EXPECT_EQ(a.scaleErrorText, " +0.0010");
  EXPECT_EQ(a.initialPixelSize, 1.23456);
  EXPECT_DOUBLE_EQ(a.ShiftX(), 5.4);
  EXPECT_DOUBLE_EQ(a.ShiftY(), -2.6);
  EXPECT_DOUBLE_EQ(a.Rotation(), 12.34);
  EXPECT_DOUBLE_EQ(a.ScaleError(), 0.001);
  // Beyond a full turn the rotation comes back once.
  MatchingAdjustment b;
  EXPECT_DOUBLE_EQ(b.Initialise(300, 100), 40);
  // A value the user changes is read from its field.
  MatchingAdjustment c = Opened();
  c.StepShift(true, 1);
  EXPECT_EQ(c.ShiftX(), 6);
  c.rotationSlider.position = 130;
  c.RotationSliderReport();
  EXPECT_DOUBLE_EQ(c.Rotation(), 13.0);
  c.pixelSizeSlider.position = 1240;
  c.PixelSizeSliderReport(1.2);
  EXPECT_NEAR(c.ScaleError(), (1.24 - 1.2) / 1.24, 1e-12);
}

// A 1 % scale error measured against the header's plate scale: the dialog
// shows the pixel size it implies, keeps the error as it stands, and a step
// of the pixel size changes it by just that step.
TEST(MatchingAdjustment, PixelSizeStepsKeepTheMeasuredScaleError) {
  const double plate = 1.5, measured = 0.01;
  stars::StarMatcher matcher;
  matcher.scaleError = measured;
  MatchingAdjustment a;
  const double pixelSize = MatchedPixelSize(plate, measured);
  EXPECT_NEAR(pixelSize, 1.5 / 0.99, 1e-12);
  a.FillFromSolution(matcher, pixelSize);
  a.Initialise(0, 0);
  a.AllSliderReports(plate);
  EXPECT_DOUBLE_EQ(a.ScaleError(), measured);
  ASSERT_TRUE(a.StepPixelSize(0.0001, plate));
  EXPECT_NEAR(a.ScaleError(), (pixelSize + 0.0001 - plate) / (pixelSize + 0.0001), 1e-12);
  EXPECT_NEAR(a.ScaleError(), 0.01 + 0.0001 * 0.99 / pixelSize, 1e-6);
  ASSERT_TRUE(a.StepPixelSize(-0.0001, plate));
  EXPECT_NEAR(a.ScaleError(), measured, 1e-12);
}

TEST(MatchingAdjustment, ShiftStepsStayWithinTheField) {
  MatchingAdjustment a = Opened();
  a.shiftXText = "+5";
  a.StepShift(true, 10);
  EXPECT_EQ(a.shiftXText, "+15");
  a.shiftXText = "-995";
  a.StepShift(true, -10);
  EXPECT_EQ(a.shiftXText, "-999");
  // Typed values: a lone sign waits, out of range empties the field (shift 0).
  a.shiftXText = "-";
  EXPECT_FALSE(a.TypedShift(true));
  a.shiftXText = "1200";
  EXPECT_TRUE(a.TypedShift(true));
  EXPECT_EQ(a.shiftXText, "");
  EXPECT_EQ(a.ShiftX(), 0);
}

TEST(MatchingAdjustment, RotationPixelSizeAndMagnitudeRules) {
  MatchingAdjustment a = Opened();
  a.rotationText = "12.5";
  EXPECT_TRUE(a.TypedRotation());
  EXPECT_EQ(a.rotationSlider.position, 125);
  a.RotationSliderReport();
  EXPECT_EQ(a.rotationText, "+12.5");
  a.rotationText = "400";
  a.TypedRotation();
  EXPECT_EQ(a.rotationText, "");
  EXPECT_EQ(a.Rotation(), 0);
  a.rotationText = "+359.9";
  a.StepRotation(1);
  EXPECT_EQ(a.rotationText, "+0.0");

  a.pixelSizeText = "";
  EXPECT_TRUE(a.TypedPixelSize(1.2));
  EXPECT_EQ(a.pixelSizeText, "1.2346");
  a.pixelSize = 0.0025;
  EXPECT_FALSE(a.StepPixelSize(-0.001, 1.2));
  EXPECT_NEAR(a.pixelSize, 0.0015, 1e-12);

  a.magnitudeText = "+29.5";
  EXPECT_FALSE(a.StepMagnitude(0.5));
  a.magnitudeText = "+0.5";
  EXPECT_FALSE(a.StepMagnitude(-0.5));
  a.magnitudeText = "+21.0";
  EXPECT_TRUE(a.StepMagnitude(0.5));
  EXPECT_EQ(a.magnitudeText, "+21.5");
  EXPECT_EQ(a.magnitudeSlider.position, 43);
}

TEST(MatchingAdjustment, ApplyMovesTheCatalogueAndEnablesEveryStar) {
  image::FitsImage image;
  stars::StarMatcher matcher;
  matcher.catalogStarCount = 2;
  matcher.sourceX[0] = 100;
  matcher.sourceY[0] = 50;
  matcher.sourceX[1] = 10;
  matcher.enabled[0] = 0;
  MatchingAdjustment a;
  a.shiftXText = "+7";
  a.shiftYText = "-3";
  a.scaleErrorText = "0";
  a.rotationText = "+0.0";
  ApplyMatchingAdjustment(image, matcher, a);
  EXPECT_FLOAT_EQ(matcher.workX[0], 107);
  EXPECT_FLOAT_EQ(matcher.workY[0], 47);
  EXPECT_EQ(matcher.enabled[0], 1);
  EXPECT_EQ(image.rotation, 0);
}

}  // namespace
}  // namespace velmora::app
