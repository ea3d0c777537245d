// Card-level helpers shared by the FITS reader and writers. A header is a
// run of 80-byte cards; keywords are the first 8 bytes, blank-padded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::image::fits {

inline constexpr std::size_t kCardSize = 80;
inline constexpr std::size_t kBlockSize = 2880;

// True when the card at byte offset `at` of header begins with `prefix`.
bool CardStartsWith(std::string_view header, std::size_t at, std::string_view prefix);

// Byte offset of the first card (on a card boundary, before END) whose text
// begins with `prefix`; npos when none. With `skipFirst` the first card is
// not looked at (a card "found after the first character").
std::size_t FindCard(std::string_view header, std::string_view prefix, bool skipFirst = false);

// Byte offset of the END card; npos when the header has none.
std::size_t FindEndCard(std::string_view header);

// text padded with blanks (or cut) to exactly 80 bytes.
std::string MakeCard(std::string_view text);

// Rounds a byte count up to whole 2880-byte blocks.
inline std::size_t RoundUpToBlock(std::size_t bytes) {
  return (bytes + kBlockSize - 1) / kBlockSize * kBlockSize;
}

}  // namespace velmora::image::fits
