// The largest file of each kind the system reads: what the kind can need,
// with room to spare. The file layer refuses a larger one before reading
// it (platform/win_file.h), so that no file, however large, can exhaust the
// memory of a program that reads it.
#pragma once

#include <cstdint>

namespace velmora::common {

// A frame: the largest image the readers hold (2^31 pixels of 8 bytes),
// with its headers and any extensions.
inline constexpr std::uintmax_t kFrameFileLimit =
    (std::uintmax_t{1} << 34) + (std::uintmax_t{1} << 26);

// A FITS header: 3000 blocks of 36 cards (108000 cards), far beyond any
// camera's or plate solver's. A file that holds no END card within it is
// no frame, however large, and is not read on.
inline constexpr std::uintmax_t kFitsHeaderLimit = std::uintmax_t{3000} * 2880;

// A catalogue star list: its header lines and 15000 star lines, each of at
// most 499 characters and its line end.
inline constexpr std::uintmax_t kStarListFileLimit = std::uintmax_t{15000 + 9} * 501;

// An object list: 100 lines, each a name and five numbers.
inline constexpr std::uintmax_t kObjectListFileLimit = std::uintmax_t{100} * 512;

// The centroid setup: ten records, each a value and a comment.
inline constexpr std::uintmax_t kCentroidSetupFileLimit = std::uintmax_t{64} << 10;

}  // namespace velmora::common
