// Spotwell's own FITS reader: the header cards it needs, the pixel array as
// 16-bit or 32-bit integers or 32-bit floats, scaling and the wrap
// threshold.
#pragma once

#include <iosfwd>
#include <string>

#include "centroid/run_state.h"

namespace velmora::spotwell {

// Reads the FITS file `name` into image (pixels scaled, badpixel cleared,
// gain settled) with the progress line on err. Throws Stop on every
// failure.
void ReadFitsImage(const std::string& name, const Settings& settings, Image& image,
                   std::ostream& err);

}  // namespace velmora::spotwell
