#include "fuzz/fits_size.h"

#include <algorithm>
#include <cstdlib>

namespace velmora::fuzz {

double ClaimedFitsPixels(const std::string& bytes) {
  double largest = 1, product = 1;
  for (std::size_t at = 0; at + 80 <= bytes.size(); at += 80) {
    if (bytes.compare(at, 8, "END     ") == 0) {
      largest = std::max(largest, product);
      product = 1;
    } else if (bytes.compare(at, 5, "NAXIS") == 0 && bytes[at + 5] >= '1' && bytes[at + 5] <= '9') {
      const double axis = std::strtod(bytes.substr(at + 10, 70).c_str(), nullptr);
      if (axis > 1) product *= axis;
    }
  }
  return std::max(largest, product);
}

}  // namespace velmora::fuzz
