// The found-star lists of fixed synthetic frames, held against fingerprints
// of the search cut at the detection level of the local sky's noise: the automatic
// star search (detection picture and mask, the minimum-length trials, the
// shape filter and the flux sort) and the alignment reference must give the
// same stars, in the same order, to the last bit, however they are sped up.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/core/auto_matching.h"
#include "image/display_bitmap.h"
#include "image/fits_image.h"
#include "image/fits_load_settings.h"
#include "platform/scripted_message_service.h"
#include "stars/star_alignment.h"
#include "tests/support/temp_drive.h"
#include "tools/skygen/field.h"
#include "tools/skygen/night.h"

namespace velmora {
namespace {

// A crowded 768 x 640 field with hot pixels, a saturated star and a moving
// object; the trailed variant drifts every star by 7 pixels.
std::string FieldText(bool trailed) {
  std::string text =
      "name golden\nseed 4242\ncentre 10:12:34.567 +12:34:56.78\nscale 1.5\n"
      "rotation 0.6\nsize 768 640\npixel_size 9.0\nfwhm 3.2\nsky 800\nbias 100\n"
      "gain 1.5\nread_noise 9.0\nzero_point 20.0\nsaturation 65535\nbitpix 16\n"
      "hot_pixels 12\nexposure 60\nstart 2026-03-14T21:30:00.000\nframes 1\n"
      "stars 420\nmagnitudes 9.5 15.0\nmargin 20\nmin_separation 6\n"
      "bright_star 9.0\nobject VLM0001 10:12:31.200 +12:33:40.50 1.0 250 15.0\n";
  if (trailed) text += "star_trail 7 25\n";
  return text;
}

// Bit-exact text of the list and the typical shape, and its FNV-1a hash.
struct Fingerprint {
  std::string text;
  std::uint64_t hash = 0;
};

void AddFloat(std::string& text, float value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, " %a", static_cast<double>(value));
  text += buffer;
}

Fingerprint Finish(std::string text) {
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return {std::move(text), hash};
}

Fingerprint FoundStars(const image::FitsImage& image) {
  std::string text = std::to_string(image.starCount) + " of " +
                     std::to_string(image.starCountBeforeFilter) + ", shape";
  AddFloat(text, image.shapeLength);
  AddFloat(text, image.shapeWidth);
  AddFloat(text, image.shapeAngle);
  text += "\n";
  for (int k = 0; k < image.starCount; ++k) {
    for (const auto* list : {&image.starX, &image.starY, &image.starFlux, &image.starLength,
                             &image.starWidth, &image.starAngle}) {
      AddFloat(text, (*list)[static_cast<size_t>(k)]);
    }
    text += "\n";
  }
  return Finish(std::move(text));
}

// The frame of a field, opened as the document opens it.
void OpenFrame(const testing::TempDrive& drive, bool trailed, image::FitsImage& image) {
  skygen::GenerateNight(skygen::ParseFieldDescription(FieldText(trailed)), drive.root());
  image::FitsLoadSettings settings;
  image::IndexedBitmap bitmap;
  ASSERT_TRUE(image::OpenImageForDisplay(image, "C:\\golden_01.fit", settings, 0, bitmap));
}

struct GoldenCase {
  bool trailed;
  int stars;
  std::uint64_t hash;
};

TEST(StarFindingGolden, AutomaticSearchFindsTheSameStarsInTheSameOrder) {
  const GoldenCase cases[] = {
      {false, 276, 0x853a01aaf7bf4f79ull},
      {true, 258, 0x6581c156077ca81cull},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.trailed ? "trailed stars" : "round stars");
    testing::TempDrive drive;
    platform::ScopedScriptedMessages messages;
    image::FitsImage image;
    OpenFrame(drive, c.trailed, image);
    app::AutomaticStarFinding(image, {});
    const Fingerprint found = FoundStars(image);
    EXPECT_EQ(image.starCount, c.stars);
    EXPECT_EQ(found.hash, c.hash) << std::hex << found.hash << "\n" << found.text;
  }
}

TEST(StarFindingGolden, AlignmentReferenceKeepsItsStars) {
  testing::TempDrive drive;
  platform::ScopedScriptedMessages messages;
  image::FitsImage image;
  OpenFrame(drive, false, image);
  const stars::AlignmentReference reference = stars::PrepareAlignmentReference(image);
  std::string text = "length";
  AddFloat(text, static_cast<float>(reference.keptLength));
  text += "\n";
  for (size_t k = 0; k < reference.x.size(); ++k) {
    AddFloat(text, reference.x[k]);
    AddFloat(text, reference.y[k]);
    text += "\n";
  }
  const Fingerprint found = Finish(text);
  EXPECT_EQ(found.hash, 0xd08bd4530bcb4261ull) << std::hex << found.hash << "\n" << found.text;
}

}  // namespace
}  // namespace velmora
