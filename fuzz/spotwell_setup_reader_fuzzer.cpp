// Spotwell's reader of the centroid setup file.
#include <sstream>

#include "centroid/setup_input.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  fuzz::WriteSandboxFile("CODE/centroid.setup", fuzz::AsText(data, size));
  std::ostringstream err;
  try {
    spotwell::ReadSetup(err);
  } catch (const spotwell::Stop&) {
  }
  return 0;
}
