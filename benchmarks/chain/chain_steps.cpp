// The first steps of the measuring chain on one image, each as far as its
// mode says, so that a step's cost is a whole process's time and memory:
//
//   chain_steps read IMAGE.fit   the FITS reader (LoadFits)
//   chain_steps open IMAGE.fit   the reader and the display levels, as the
//                                headless chain opens the image
//   chain_steps find IMAGE.fit   that and the automatic star search
//
// Prints the number of stars found in "find" mode.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/core/auto_matching.h"
#include "image/display_bitmap.h"
#include "image/fits_image.h"
#include "image/fits_load_settings.h"
#include "platform/win_path.h"

int main(int argc, char** argv) {
  using namespace velmora;
  if (argc != 3 || (std::strcmp(argv[1], "read") != 0 && std::strcmp(argv[1], "open") != 0 &&
                    std::strcmp(argv[1], "find") != 0)) {
    std::fprintf(stderr, "usage: chain_steps read|open|find IMAGE.fit\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string path = platform::ToWindows(std::filesystem::absolute(argv[2]));
  image::FitsImage image;
  image::FitsLoadSettings settings;
  if (mode == "read") return image.LoadFits(path, settings) ? 0 : 1;
  if (!image::OpenImageWithoutPicture(image, path, settings, 0)) return 1;
  if (mode == "open") return 0;
  app::AutomaticStarFinding(image, {});
  std::printf("%d stars\n", static_cast<int>(image.starCount));
  return 0;
}
