// Spotwell's own FITS reader.
#include <sstream>

#include "centroid/fits_reader.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  fuzz::WriteSandboxFile("img.fit", fuzz::AsText(data, size));
  spotwell::Image image;
  std::ostringstream err;
  try {
    spotwell::ReadFitsImage("C:\\img.fit", {}, image, err);
  } catch (const spotwell::Stop&) {
  }
  return 0;
}
