#include "tools/skygen/field.h"

#include <gtest/gtest.h>

namespace velmora::skygen {
namespace {

const std::string kMinimal =
    "centre 10:00:00 +10:00:00\n"
    "start 2026-03-14T21:30:00\n";

TEST(FieldDescription, ReadsSettingsCommentsAndDefaults) {
  FieldDescription field = ParseFieldDescription(
      "# a field\n"
      "name   night_2-b   # trailing comment\n"
      "\n"
      "centre 187.5 -12.345\n"
      "start  2026-03-14 21:30:00.125\n"
      "size 2048 1536\n"
      "mirror yes\n"
      "distortion_x 1 2 3 4 5 6 7\n"
      "object VLM1 12:30:00.000 -12:20:00.00 1.5 270 17.5\n"
      "object VLM2 187.6 -12.3 0.5 10 18\n");
  EXPECT_EQ(field.name, "night_2-b");
  EXPECT_DOUBLE_EQ(field.centre.ra, 187.5);
  EXPECT_DOUBLE_EQ(field.centre.dec, -12.345);
  EXPECT_EQ(FormatIsoTime(field.start), "2026-03-14T21:30:00.125");
  EXPECT_EQ(field.width, 2048);
  EXPECT_EQ(field.height, 1536);
  EXPECT_EQ(field.CentrePixelX(), 1024);
  EXPECT_EQ(field.CentrePixelY(), 768);
  EXPECT_TRUE(field.mirror);
  EXPECT_EQ(field.distortionX[6], 7.0);
  ASSERT_EQ(field.objects.size(), 2u);
  EXPECT_EQ(field.objects[0].name, "VLM1");
  EXPECT_DOUBLE_EQ(field.objects[0].position.ra, 187.5);
  EXPECT_DOUBLE_EQ(field.objects[0].position.dec, -(12 + 20.0 / 60));
  EXPECT_EQ(field.objects[1].magnitude, 18.0);
  EXPECT_EQ(field.bitpix, 16);
  EXPECT_EQ(field.frames, 1);
  EXPECT_DOUBLE_EQ(field.MinSeparation(), 9.0);  // three times the default seeing
}

TEST(FieldDescription, RefusesMalformedInputNamingTheLine) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {kMinimal + "colour blue\n", "line 3: unknown setting 'colour'"},
      {kMinimal + "scale\n", "line 3: 'scale' takes 1 value, found 0"},
      {kMinimal + "size 100\n", "line 3: 'size' takes 2 values, found 1"},
      {kMinimal + "scale 1.5x\n", "line 3: '1.5x' is not a number"},
      {kMinimal + "scale -1\n", "line 3: 'scale' must lie between 0.01 and 100, found -1"},
      {kMinimal + "size 100.5 100\n", "line 3: '100.5' is not a whole number"},
      {kMinimal + "bitpix 8\n", "line 3: 'bitpix' must be 16 or -32"},
      {kMinimal + "mirror maybe\n", "line 3: 'mirror' takes yes or no, found 'maybe'"},
      {kMinimal + "name ../../etc\n",
       "line 3: '../../etc' may hold only letters, digits, '_' and '-'"},
      {kMinimal + "object A/B 10:00:00 +10:00:00 1 0 15\n",
       "line 3: 'A/B' may hold only letters, digits, '_' and '-'"},
      {kMinimal + "object ABCDEFGHIJKLM 10:00:00 +10:00:00 1 0 15\n",
       "line 3: 'ABCDEFGHIJKLM' must have 1 to 12 characters"},
      {kMinimal + "object A 10:00:00 +95:00:00 1 0 15\n",
       "line 3: '+95:00:00' is not a declination (+dd:mm:ss.ss or degrees)"},
      {"start 2026-03-14T21:30:00\n", "the field has no 'centre'"},
      {"centre 10:00:00 +10:00:00\nstart 2026-02-30T00:00:00\n",
       "line 2: '2026-02-30T00:00:00' is not a time yyyy-mm-ddThh:mm:ss.sss"},
      {kMinimal + "frames 3\ninterval 30\nexposure 60\n",
       "'interval' is shorter than the exposure: frames would overlap"},
      {kMinimal + "magnitudes 17 12\n", "line 3: the faint limit comes before the bright one"},
      {kMinimal + "sky_gradient 10\n", "line 3: 'sky_gradient' takes 2 values, found 1"},
      {kMinimal + "sky 100\nsky_gradient 201 0\n",
       "'sky_gradient' takes the sky below 0 at the edge of the frame"},
  };
  for (const Case& c : cases) {
    try {
      ParseFieldDescription(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const FieldError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  EXPECT_THROW(ReadFieldDescription("/nonexistent/field.txt"), FieldError);
}

}  // namespace
}  // namespace velmora::skygen
