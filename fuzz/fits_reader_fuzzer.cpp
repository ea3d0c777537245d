// The desktop program's FITS reader: any file, read as the document reads
// it, with every message box answered by its default button.
#include "fuzz/fuzz_input.h"
#include "image/fits_image.h"
#include "image/fits_load_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  fuzz::WriteSandboxFile("img.fit", fuzz::AsText(data, size));
  fuzz::ClearMessages();
  image::FitsImage image;
  image::FitsLoadSettings settings;
  settings.useWcsForRaDec = 1;
  settings.defaultOrientation = 1;
  image.LoadFits("C:\\img.fit", settings);
  return 0;
}
