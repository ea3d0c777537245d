// The FITS checksum cards of a header and data unit.
//
// DATASUM holds the 32-bit ones' complement sum of the data; CHECKSUM is
// chosen so that the sum of the whole unit, header included, is -0. A file
// whose pixels or cards changed carries stale values, which every
// checksum-aware tool reports as corruption, so a writer recomputes them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::image::fits {

// The 32-bit ones' complement sum of bytes taken as big-endian words (the
// length a multiple of 4).
std::uint32_t OnesComplementSum(std::string_view bytes, std::uint32_t sum = 0);

// The 16-character text of the complement of sum in the FITS checksum
// encoding (printable, no punctuation).
std::string EncodeChecksum(std::uint32_t sum);

// Recomputes the DATASUM and CHECKSUM cards that header holds for data
// (whole 2880-byte blocks each); a header without them stays as it is.
void UpdateChecksumCards(std::string& header, std::string_view data);

}  // namespace velmora::image::fits
