// Spotwell's own FITS reader: the header cards it needs, the pixel array as
// 16-bit or 32-bit integers or 32-bit floats, scaling and the wrap
// threshold.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

#include "centroid/run_state.h"

namespace velmora::spotwell {

// The most bytes of 16-bit words a frame may have to be held whole (mapped
// from the page cache, read in when it is opened): a 4096 x 4096 frame is.
// A larger one is read by rows as it is measured (see FrameRows), so that
// the memory a run needs does not grow with the frame's size.
inline constexpr std::size_t kWholeFrameBytes = std::size_t{40} << 20;

// Reads the FITS file `name` into image (pixels scaled, badpixel cleared,
// gain settled) with the progress line on err. Throws Stop on every
// failure. whole_frame_bytes: see kWholeFrameBytes.
void ReadFitsImage(const std::string& name, const Settings& settings, Image& image,
                   std::ostream& err, std::size_t whole_frame_bytes = kWholeFrameBytes);

}  // namespace velmora::spotwell
