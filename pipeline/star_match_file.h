// The star match file (image name + ".shf"): the input of the centroid
// program. Line 1 the image file name, then the header lines of the image's
// catalog star list and one 123-column line per matched catalogue star: the
// list line's first 52 columns, the star's position on the image and the
// placeholders of the values the centroid program measures.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "image/fits_image.h"
#include "image/list_exposure_line.h"
#include "stars/star_matcher.h"

namespace velmora::pipeline {

// The tail of a star line after x and y (columns 71-123) for the image's
// typical star shape.
std::string StarLineTail(float typicalLength, float typicalWidth, float typicalTilt);

// The longest image file name (base name, '.', extension) line 1 can hold:
// the centroid program reads columns 53-70 of every line as a position.
inline constexpr std::size_t kStarMatchImageNameLimit = 52;

// The lines of a catalogue star list as the star match file reads them:
// up to a line feed, or a carriage return whose next character is dropped;
// a last line without its end is no line.
std::vector<std::string> StarListLines(const std::string& bytes);

// The last Exposure line among the list's header lines that the star
// match file copies (every one before the first star line shorter than 80
// characters, the first one only when it holds "Exposure"): the one the
// reduction dates the report lines from.
std::optional<std::string> CopiedExposureLine(const std::vector<std::string>& listLines);

// The first Exposure line of the list that dates another observation than
// the frame's (image/list_exposure_line.h: CompareExposureLine), which
// refuses the list for the frame; nothing when none does.
std::optional<image::ExposureLineConflict> ListDatesAnotherObservation(
    const std::vector<std::string>& listLines, const image::FitsImage& image);

// The Exposure line that dates the report lines of the frame's star match
// file made from the list: the last the file copies from the list, else
// the frame's own (image/list_exposure_line.h) when it knows its date,
// start time and exposure; nothing when neither gives one, or when the
// list is refused for the frame (ListDatesAnotherObservation).
std::optional<std::string> StarMatchExposureLine(const std::vector<std::string>& listLines,
                                                 const image::FitsImage& image);

// Rewrites image folder + base name + ".shf" from the list the matcher
// loaded and the matcher's working positions. Failures are shown ("Open
// error..." and the path, and why; an image name beyond
// kStarMatchImageNameLimit names the limit); the file of an earlier match is
// then removed, so that it is never measured as this one. The file is
// written under the image's work-file lock: while another run holds it,
// nothing is written or removed and the message says so. A list whose
// Exposure line dates another observation than the frame's own (see
// image/list_exposure_line.h) is refused, naming both, and refusal (when
// given) receives why. A list without an Exposure line gets the frame's
// own after the image name; a frame that knows no date, start time or
// exposure is then refused in the same way. True when the file was
// written.
bool WriteStarMatchFile(const image::FitsImage& image, const stars::StarMatcher& matcher,
                        std::string* refusal = nullptr);

}  // namespace velmora::pipeline
