// A frame as the desktop program opens it (part 1), then what opening it
// runs next: the statistics and display levels, the picture and its
// palette, the histogram dialog's picture, automatic star finding and the
// matching against the frame's catalogue star list (part 2; without one the
// matching stops at the missing list). Frames that say they hold more than
// kPixelCap pixels are left out, and a list is cut after kCatalogLines
// lines (a few dozen stars): the reader's handling of any size is the
// fits_reader target's, the list reader's the star_list_reader target's,
// and small frames and lists keep a run fast.
#include <memory>

#include "app/core/auto_matching.h"
#include "app/core/histogram_levels.h"
#include "app/core/settings_record.h"
#include "fuzz/fits_size.h"
#include "fuzz/fuzz_input.h"
#include "image/display_bitmap.h"
#include "image/fits_load_settings.h"

namespace {

constexpr double kPixelCap = 128 * 128;
constexpr std::size_t kCatalogLines = 100;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::vector<std::string> parts = fuzz::SplitParts(fuzz::AsText(data, size), 2);
  if (fuzz::ClaimedFitsPixels(parts[0]) > kPixelCap) return 0;
  fuzz::WriteSandboxFile("img.fit", parts[0]);
  fuzz::WriteSandboxFile("img.gaia", fuzz::FirstLines(parts[1], kCatalogLines));
  if (parts[1].empty()) fuzz::RemoveSandboxFile("img.gaia");
  fuzz::RemoveSandboxFile("img.xy");
  fuzz::ClearMessages();

  static app::SettingsRecord settings = [] {
    app::SettingsRecord record;
    app::SetDefaultSettings(record, "C:\\CODE\\");
    return record;
  }();
  image::FitsImage image;
  image::FitsLoadSettings loadSettings;
  loadSettings.useWcsForRaDec = 1;
  loadSettings.defaultOrientation = 1;
  image::IndexedBitmap picture;
  if (!image::OpenImageForDisplay(image, "C:\\img.fit", loadSettings, 0, picture)) return 0;
  picture.palette() = image::MakeDisplayPalette(image);
  image::IndexedBitmap histogram;
  app::DrawLevelHistogram(image.levelHistogram, picture.palette(), histogram);

  app::AutomaticStarFinding(image, {});
  // One matcher for the whole run: its vote grid and work arrays are large.
  static const auto matcher = [] {
    auto m = std::make_unique<stars::StarMatcher>([] { return app::MatchSettingsFrom(settings); });
    m->AllocateWorkArrays();
    return m;
  }();
  std::uint8_t turned = 0;
  app::AutomaticMatching(image, *matcher, turned, settings);
  return 0;
}
