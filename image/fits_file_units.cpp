/*
 * Walks a FITS file header by header to find where each unit lies, and compares two files unit by
 * unit. ReadFitsFileUnits reads each header with detail::ReadHeaderUnit and derives the data size
 * from detail::ReadStructure. It then steps to the block after that unit's data, stopping at the
 * first fault with a message meant to follow the file's name. SameUnitsButChecksums runs that walk
 * on both files and compares the headers without their checksum cards. Only then does it reopen
 * both files to compare the data byte by byte at the offsets the walk recorded.
 */
#include "image/fits_file_units.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/file_limits.h"
#include "common/printable_text.h"
#include "image/fits_cards.h"
#include "image/fits_header_unit.h"
#include "platform/win_file.h"

namespace velmora::image {
namespace {

using detail::HeaderRead;
using detail::HeaderUnit;

// A file closed however the walk ends.
struct OpenFits {
  std::FILE* file;
  explicit OpenFits(const std::string& path)
      : file(platform::OpenFile(path, "rb", common::kFrameFileLimit)) {}
  ~OpenFits() {
    if (file) std::fclose(file);
  }
  // Copying is deleted so that one handle is closed exactly once.
  OpenFits(const OpenFits&) = delete;
  OpenFits& operator=(const OpenFits&) = delete;
};

std::string Bytes(std::uint64_t count) {
  // Bytes(1) gives "1 byte", Bytes(3) gives "3 bytes".
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// "the primary unit", "unit 2 (BINTABLE 'COMPRESSED_IMAGE')".
std::string UnitName(const HeaderUnit& unit, const detail::Structure& structure, int number) {
  // A later unit takes its XTENSION value, or "extension" when that is empty, plus its EXTNAME
  // value in quotes; the kind comes from the file, so it passes through PrintableText.
  if (number == 1) return "the primary unit";
  std::string kind = structure.xtension.empty() ? "extension" : structure.xtension;
  const std::size_t name = fits::FindKeyword(unit.bytes, "EXTNAME");
  if (name != std::string::npos) {
    kind += " '" + fits::CardValueOf(std::string_view(unit.bytes).substr(name, 80)).text + "'";
  }
  return "unit " + std::to_string(number) + " (" + common::PrintableText(kind) + ")";
}

bool IsCompressedImage(const HeaderUnit& unit) {
  const std::size_t at = fits::FindKeyword(unit.bytes, "ZIMAGE");
  if (at == std::string::npos) return false;
  const fits::CardValueText value =
      fits::CardValueOf(std::string_view(unit.bytes).substr(at, fits::kCardSize));
  // A quoted 'T' is a string, not the logical true, so it does not mark a compressed image.
  return !value.quoted && value.text == "T";
}

}  // namespace

FitsFileUnits ReadFitsFileUnits(const std::string& windowsPath) {
  FitsFileUnits walk;
  const OpenFits open(windowsPath);
  struct stat status;
  if (!open.file || ::fstat(::fileno(open.file), &status) != 0) {
    walk.fault = std::string("it cannot be read (") + std::strerror(errno) + ")";
    return walk;
  }
  walk.fileSize = static_cast<std::uint64_t>(status.st_size);
  std::uint64_t at = 0;
  for (int number = 1; at < walk.fileSize; ++number) {
    HeaderUnit header;
    const HeaderRead read = detail::ReadHeaderUnit(open.file, at, header);
    const char* opening = number == 1 ? "SIMPLE  " : "XTENSION";
    // The opening card is checked before the read result, so bytes after the last unit that are no
    // header are judged as padding or as a foreign tail, not as a cut header.
    if (header.bytes.compare(0, 8, opening) != 0) {
      if (number > 1 && detail::OnlyPadding(open.file, at, walk.fileSize)) break;
      walk.fault = number == 1 ? "it is no FITS file (its first card is no SIMPLE card)"
                               : "the " + Bytes(walk.fileSize - at) + " after its " +
                                     std::to_string(number - 1) + " whole units are no FITS unit";
      return walk;
    }
    if (read != HeaderRead::Ok) {
      // Only a header that reaches the file's end counts as cut short; a header too long is a
      // malformed header, not a truncated file.
      walk.cutShort = read == HeaderRead::NoEnd;
      walk.fault = read == HeaderRead::TooLong
                       ? "the header of its unit " + std::to_string(number) +
                             " has no END card in its first " + Bytes(common::kFitsHeaderLimit)
                       : "the file ends inside the header of its unit " + std::to_string(number) +
                             ", before its END card";
      return walk;
    }
    const detail::Structure structure = detail::ReadStructure(header);
    FitsFileUnit unit;
    unit.offset = at;
    unit.headerBytes = header.bytes.size();
    unit.cards = header.bytes.substr(0, header.endOffset);
    unit.name = UnitName(header, structure, number);
    unit.compressedImage = IsCompressedImage(header);
    const std::optional<std::uint64_t> size = structure.DataSize();
    if (!size) {
      walk.fault = "the header of " + unit.name + " gives no size of its data (BITPIX " +
                   std::to_string(structure.bitpix) + ")";
      return walk;
    }
    unit.dataSize = *size;
    // A header without data may end at its END card: its padding holds
    // nothing.
    const std::uint64_t dataEnd = unit.dataSize == 0 ? at + header.endOffset + fits::kCardSize
                                                     : at + unit.headerBytes + unit.dataSize;
    // With a 2880-byte header at offset 0 promising 1000 bytes, dataEnd is 3880; a 3000-byte file
    // fails here, its message saying the file ends 880 bytes before their end.
    if (dataEnd > walk.fileSize) {
      walk.cutShort = true;
      walk.fault = unit.name + " promises " + Bytes(unit.dataSize) +
                   " of data, and the file ends " + Bytes(dataEnd - walk.fileSize) +
                   " before their end";
      return walk;
    }
    walk.units.push_back(std::move(unit));
    // Padding missing after the last unit's data loses nothing.
    at = std::min(fits::RoundUpToBlock(dataEnd), walk.fileSize);
  }
  // The first pass of the loop either pushes a unit or returns, so the list is empty only for a
  // file of zero bytes.
  if (walk.units.empty()) walk.fault = "it is empty";
  return walk;
}

namespace {

bool IsChecksumCard(std::string_view card) {
  // "DATASUM " is matched with its trailing blank to fill the eight-column keyword field, so a
  // longer keyword that begins with it is kept.
  return card.substr(0, 8) == "CHECKSUM" || card.substr(0, 8) == "DATASUM ";
}

// The cards of a header without its checksum cards.
std::string CardsButChecksums(const std::string& cards) {
  std::string kept;
  for (std::size_t at = 0; at + fits::kCardSize <= cards.size(); at += fits::kCardSize) {
    const std::string_view card = std::string_view(cards).substr(at, fits::kCardSize);
    if (!IsChecksumCard(card)) kept.append(card);
  }
  return kept;
}

// Whether `size` bytes from offset a of one file equal those from offset b
// of the other.
bool SameBytes(std::FILE* one, std::uint64_t a, std::FILE* other, std::uint64_t b,
               std::uint64_t size) {
  if (fseeko(one, static_cast<off_t>(a), SEEK_SET) != 0 ||
      fseeko(other, static_cast<off_t>(b), SEEK_SET) != 0) {
    return false;
  }
  // Data are compared in 64 KiB chunks, so 150000 bytes are read as 65536, 65536 and 18928; a
  // short read on either file counts as a difference.
  std::vector<char> x(1 << 16), y(1 << 16);
  for (std::uint64_t left = size; left > 0;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, x.size()));
    if (std::fread(x.data(), 1, want, one) != want ||
        std::fread(y.data(), 1, want, other) != want ||
        std::memcmp(x.data(), y.data(), want) != 0) {
      return false;
    }
    left -= want;
  }
  return true;
}

}  // namespace

bool SameUnitsButChecksums(const std::string& windowsPathA, const std::string& windowsPathB) {
  const FitsFileUnits a = ReadFitsFileUnits(windowsPathA);
  const FitsFileUnits b = ReadFitsFileUnits(windowsPathB);
  // A file with any fault never matches another, even another faulty one.
  if (!a.whole() || !b.whole() || a.units.size() != b.units.size()) return false;
  for (std::size_t i = 0; i < a.units.size(); ++i) {
    if (a.units[i].dataSize != b.units[i].dataSize ||
        CardsButChecksums(a.units[i].cards) != CardsButChecksums(b.units[i].cards)) {
      return false;
    }
  }
  // The walks closed their files, so both are opened again for the data; headers were compared
  // first so that files differing there are never read in full.
  const OpenFits one(windowsPathA), other(windowsPathB);
  if (!one.file || !other.file) return false;
  for (std::size_t i = 0; i < a.units.size(); ++i) {
    const FitsFileUnit &x = a.units[i], &y = b.units[i];
    // Data start after each header's whole blocks, and comparing only dataSize bytes leaves out
    // the padding after the data.
    if (!SameBytes(one.file, x.offset + x.headerBytes, other.file, y.offset + y.headerBytes,
                   x.dataSize)) {
      return false;
    }
  }
  return true;
}

}  // namespace velmora::image
