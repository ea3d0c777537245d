// The headers of a FITS file's units as the reader walks them: one header
// read whole from its offset, and the values that give its unit its form
// (and so the size of its data unit). Not for use outside the FITS reading.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace velmora::image::detail {

// One HDU header as read from the file: its bytes (whole blocks) and the
// offset of its END card within them.
struct HeaderUnit {
  std::string bytes;
  std::size_t endOffset = 0;
};

enum class HeaderRead { Ok, Empty, NoEnd, TooLong };

// Reads whole 2880-byte blocks from `offset` until one holds an END card.
HeaderRead ReadHeaderUnit(std::FILE* file, std::uint64_t offset, HeaderUnit& unit);

// The structural values of one header, read before the keyword pass.
struct Structure {
  int bitpix = 0;
  int naxis = -1;
  std::vector<long long> axes;  // NAXIS1.. as found
  std::string xtension;
  long long pcount = 0, gcount = 1;
  bool HasImage() const { return naxis != 0 && axes.size() >= 2 && axes[0] > 0 && axes[1] > 0; }
  // Bytes of the data unit as the header gives them, without the padding
  // to whole blocks; nullopt on overflow or an unknown BITPIX.
  std::optional<std::uint64_t> DataSize() const;
  // The same rounded to whole blocks.
  std::optional<std::uint64_t> DataBytes() const;
};

// "NAXISn" with a digit after NAXIS.
bool IsAxisKeyword(const std::string& key);

Structure ReadStructure(const HeaderUnit& unit);

// Whether the bytes of the file from `offset` to `fileSize` are only zeros
// or blanks: padding after the last unit, not data.
bool OnlyPadding(std::FILE* file, std::uint64_t offset, std::uint64_t fileSize);

}  // namespace velmora::image::detail
