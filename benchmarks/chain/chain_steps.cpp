// The first steps of the measuring chain on one image, each as far as its
// mode says, so that a step's cost is a whole process's time and memory:
//
//   chain_steps read IMAGE.fit    the desktop's FITS reader (LoadFits, the
//                                 float pixels)
//   chain_steps open IMAGE.fit    velmora-chain's reading: the frame's levels,
//                                 display statistics and detection sky map
//   chain_steps find IMAGE.fit    that and the automatic star search
//   chain_steps match IMAGE.fit   that, the catalogue matching and the star
//                                 match file (IMAGE.shf, from IMAGE.gaia with
//                                 the default settings)
//   chain_steps record-find IMAGE.fit, chain_steps record-match IMAGE.fit
//                                 the same on the desktop's image record
//
// Prints the number of stars found in the find and match modes, and the
// matching's outcome in the match modes.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "app/core/auto_matching.h"
#include "app/core/fits_load_settings_from.h"
#include "app/core/settings_record.h"
#include "app/headless/display_values_reader.h"
#include "image/display_bitmap.h"
#include "image/fits_image.h"
#include "image/fits_load_settings.h"
#include "platform/win_path.h"
#include "stars/star_matcher.h"

int main(int argc, char** argv) {
  using namespace velmora;
  const std::set<std::string> modes = {"read",  "open",        "find",
                                       "match", "record-find", "record-match"};
  if (argc != 3 || modes.count(argv[1]) == 0) {
    std::fprintf(stderr,
                 "usage: chain_steps read|open|find|match|record-find|record-match "
                 "IMAGE.fit\n");
    return 2;
  }
  const std::string mode = argv[1];
  const bool record = mode.rfind("record-", 0) == 0;
  const std::string path = platform::ToWindows(std::filesystem::absolute(argv[2]));
  app::SettingsRecord settings;
  app::SetDefaultSettings(settings);
  image::FitsLoadSettings load = app::FitsLoadSettingsFrom(settings);
  image::FitsImage image;
  if (mode == "read") return image.LoadFits(path, load) ? 0 : 1;
  if (record) {
    if (!image::OpenImageWithoutPicture(image, path, load, 0)) return 1;
    app::AutomaticStarFinding(image, {});
  } else {
    stars::StreamedDetection detection;
    if (!chain::OpenDisplayValues(image, path, load, detection)) return 1;
    if (mode == "open") return 0;
    if (!app::AutomaticStarFindingOnStream(image, {}, detection)) return 1;
  }
  std::printf("%d stars\n", static_cast<int>(image.starCount));
  if (mode == "find" || mode == "record-find") return 0;
  stars::StarMatcher matcher([&settings] { return app::MatchSettingsFrom(settings); });
  matcher.AllocateWorkArrays();
  uint8_t turned = 0;
  const app::MatchResult match = app::AutomaticMatching(image, matcher, turned, settings);
  std::printf("%s, %d pairs kept\n", app::MatchOutcomeText(match.outcome), match.kept);
  return match.starMatchFileWritten ? 0 : 1;
}
