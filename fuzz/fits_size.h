// The size a FITS file claims, for harnesses that leave large frames to the
// reader's own targets: a run on a small frame is fast, and one header card
// must not make a run allocate gigabytes.
#pragma once

#include <string>

namespace velmora::fuzz {

// The largest product of the NAXISn values of one header unit, read from the
// 80-byte cards of the bytes; 1 when there is no NAXISn card.
double ClaimedFitsPixels(const std::string& bytes);

}  // namespace velmora::fuzz
