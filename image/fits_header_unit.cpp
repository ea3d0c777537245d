/*
 * Reads the header of one FITS unit and works out the size of its data unit. ReadHeaderUnit pulls
 * whole blocks from an offset until a block holds an END card. ReadStructure then scans the cards
 * before END for BITPIX, NAXIS, NAXISn, XTENSION, PCOUNT and GCOUNT. Structure's DataSize and
 * DataBytes turn those values into the data unit's byte length. OnlyPadding checks whether the
 * bytes from an offset to the end of the file are only zeros or blanks.
 */
#include "image/fits_header_unit.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "common/file_limits.h"
#include "image/fits_cards.h"
#include "image/fits_image.h"
#include "image/fits_reader_detail.h"

namespace velmora::image::detail {

HeaderRead ReadHeaderUnit(std::FILE* file, std::uint64_t offset, HeaderUnit& unit) {
  // Cleared first, so a failed read leaves no bytes or END offset from an earlier header.
  unit = {};
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return HeaderRead::Empty;
  std::string block(fits::kBlockSize, '\0');
  while (true) {
    std::size_t got = std::fread(block.data(), 1, block.size(), file);
    // Nothing read on the first pass means no header at this offset; after kept blocks, the file
    // ended before any END card.
    if (got == 0) return unit.bytes.empty() ? HeaderRead::Empty : HeaderRead::NoEnd;
    const std::size_t start = unit.bytes.size();
    unit.bytes.append(block.data(), got);
    // Only the cards of the block just appended are checked; at + 8 needs just the keyword's
    // bytes, so a short last block is still searched.
    for (std::size_t at = start; at + 8 <= unit.bytes.size(); at += fits::kCardSize) {
      if (fits::CardStartsWith(unit.bytes, at, "END     ")) {
        unit.endOffset = at;
        // The bytes end with the block that holds END, blank-padded when that block was short: END
        // at 2960 keeps 2960 + 80 rounded up to 5760 with 2880-byte blocks.
        unit.bytes.resize(fits::RoundUpToBlock(at + fits::kCardSize), ' ');
        return HeaderRead::Ok;
      }
    }
    // A short block without END was the end of the file.
    if (got < block.size()) return HeaderRead::NoEnd;
    if (unit.bytes.size() >= common::kFitsHeaderLimit) return HeaderRead::TooLong;
  }
}

std::optional<std::uint64_t> Structure::DataSize() const {
  // No axes means an empty data unit of 0 bytes; a NAXISn of 0 also makes the product 0.
  if (naxis <= 0 || axes.empty()) return 0;
  if (bitpix != 8 && bitpix != 16 && bitpix != 32 && bitpix != 64 && bitpix != -32 &&
      bitpix != -64) {
    return std::nullopt;
  }
  // Every factor is checked before the next one: no product can wrap.
  constexpr unsigned __int128 kLimit = static_cast<unsigned __int128>(1) << 62;
  unsigned __int128 n = 1;
  for (long long a : axes) {
    if (a < 0) return std::nullopt;
    n *= static_cast<unsigned __int128>(a);
    if (n > kLimit) return std::nullopt;
  }
  // The size is (NAXIS1 x ... x NAXISn + PCOUNT) x GCOUNT x |BITPIX| / 8; for 100 x 200 at BITPIX
  // 16 it is 20000 x 2 = 40000 bytes.
  if (pcount > 0) n += static_cast<unsigned __int128>(pcount);
  if (n > kLimit) return std::nullopt;
  if (gcount > 1) n *= static_cast<unsigned __int128>(gcount);
  if (n > kLimit) return std::nullopt;
  n *= static_cast<unsigned __int128>(std::abs(bitpix) / 8);
  if (n > kLimit) return std::nullopt;
  return static_cast<std::uint64_t>(n);
}

std::optional<std::uint64_t> Structure::DataBytes() const {
  const std::optional<std::uint64_t> size = DataSize();
  if (!size) return std::nullopt;
  // 40000 bytes round up to 14 blocks of 2880, 40320 bytes.
  return fits::RoundUpToBlock(*size);
}

// Checks only the prefix and the sixth character; ReadStructure passes 8-character keys, so key[5]
// exists there.
bool IsAxisKeyword(const std::string& key) { return key.rfind("NAXIS", 0) == 0 && IsDigit(key[5]); }

Structure ReadStructure(const HeaderUnit& unit) {
  Structure s;
  auto whole = [](const std::string& card) {
    // A card without an integer value counts as 0.
    return fits::ParseIntegerValue(fits::CardValueOf(card).text).value_or(0);
  };
  // Only the cards before END are read; a keyword given twice keeps its later value.
  for (std::size_t at = 0; at < unit.endOffset; at += fits::kCardSize) {
    std::string text = CardText(std::string_view(unit.bytes).substr(at, fits::kCardSize));
    // Blank-padded so a short card still yields an 8-character key that matches the blank-padded
    // keywords.
    std::string key = (text + "        ").substr(0, 8);
    if (key == "BITPIX  ")
      s.bitpix = ToInt(std::to_string(whole(text)));
    else if (key == "NAXIS   ")
      s.naxis = ToInt(std::to_string(whole(text)));
    else if (IsAxisKeyword(key)) {
      // atoi stops at the first non-digit: "NAXIS2  " gives 2.
      std::size_t n = static_cast<std::size_t>(std::atoi(key.c_str() + 5));
      if (n >= 1 && n <= 999) {
        // axes grows to the highest index seen, gaps staying 0: NAXIS3 alone gives {0, 0, value}.
        if (s.axes.size() < n) s.axes.resize(n, 0);
        s.axes[n - 1] = whole(text);
      }
    } else if (key == "XTENSION") {
      s.xtension = FitsImage::CleanHeaderValue(text);
    } else if (key == "PCOUNT  ")
      s.pcount = whole(text);
    else if (key == "GCOUNT  ")
      s.gcount = whole(text);
  }
  return s;
}

bool OnlyPadding(std::FILE* file, std::uint64_t offset, std::uint64_t fileSize) {
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  char buffer[65536];
  // Read in pieces of at most 64 KiB, so any tail length fits the fixed buffer.
  for (std::uint64_t left = fileSize - offset; left > 0;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof buffer));
    // A short read counts as not padding.
    if (std::fread(buffer, 1, want, file) != want) return false;
    for (std::size_t i = 0; i < want; ++i) {
      if (buffer[i] != '\0' && buffer[i] != ' ') return false;
    }
    left -= want;
  }
  return true;
}

}  // namespace velmora::image::detail
