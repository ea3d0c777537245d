// Gridfix's reader of a centroid result file, in the build with the most
// plate terms.
#include <sstream>

#include "fuzz/fuzz_input.h"
#include "reduction/gridfix.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  std::ostringstream out;
  try {
    reduction::ReadInput(fuzz::AsText(data, size), reduction::SettingsForOrder(3), out);
  } catch (const reduction::GridfixError&) {
  }
  return 0;
}
