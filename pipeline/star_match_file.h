// The star match file (image name + ".shf"): the input of the centroid
// program. Line 1 the image file name, then the header lines of the image's
// catalog star list and one 123-column line per matched catalogue star: the
// list line's first 52 columns, the star's position on the image and the
// placeholders of the values the centroid program measures.
#pragma once

#include <cstddef>
#include <string>

#include "image/fits_image.h"
#include "stars/star_matcher.h"

namespace velmora::pipeline {

// The tail of a star line after x and y (columns 71-123) for the image's
// typical star shape.
std::string StarLineTail(float typicalLength, float typicalWidth, float typicalTilt);

// The longest image file name (base name, '.', extension) line 1 can hold:
// the centroid program reads columns 53-70 of every line as a position.
inline constexpr std::size_t kStarMatchImageNameLimit = 52;

// Rewrites image folder + base name + ".shf" from the list the matcher
// loaded and the matcher's working positions. Failures are shown ("Open
// error..." and the path, and why; an image name beyond
// kStarMatchImageNameLimit names the limit); the file of an earlier match is
// then removed, so that it is never measured as this one. The file is
// written under the image's work-file lock: while another run holds it,
// nothing is written or removed and the message says so. A list whose
// Exposure line dates another observation than the frame's own (see
// image/list_exposure_line.h) is refused, naming both, and refusal (when
// given) receives why. True when the file was written.
bool WriteStarMatchFile(const image::FitsImage& image, const stars::StarMatcher& matcher,
                        std::string* refusal = nullptr);

}  // namespace velmora::pipeline
