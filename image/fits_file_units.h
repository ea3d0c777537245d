// The units of a FITS file laid end to end as their headers promise them,
// for a file another program made: whether it holds every byte of every
// data unit (a tile-compressed frame before it is expanded, the frame its
// expansion gave), and whether two files hold the same units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::image {

struct FitsFileUnit {
  std::uint64_t offset = 0;       // of its header in the file
  std::uint64_t headerBytes = 0;  // whole blocks
  std::uint64_t dataSize = 0;     // as its header gives it, without the padding
  std::string cards;              // the header's cards before END
  std::string name;               // "the primary unit", "unit 2 (BINTABLE 'COMPRESSED_IMAGE')"
  bool compressedImage = false;   // a binary table of a tile-compressed image (ZIMAGE = T)
};

struct FitsFileUnits {
  std::vector<FitsFileUnit> units;  // the whole units, in file order
  std::uint64_t fileSize = 0;
  // Why the file is not whole units, as a message goes on after the file's
  // name ("unit 2 (BINTABLE 'COMPRESSED_IMAGE') promises 984960 bytes of
  // data, and the file ends 484960 bytes before their end"); empty when it
  // is. Blocks of zeros or blanks after the last unit are padding.
  std::string fault;
  // The fault is the file's end: it ends before what its headers promise
  // (a file cut short), not a header that is none.
  bool cutShort = false;
  bool whole() const { return fault.empty(); }
};

// Walks the file's headers (a Windows path) without reading its data.
FitsFileUnits ReadFitsFileUnits(const std::string& windowsPath);

// Whether two files hold the same units, card by card and byte by byte,
// but for their CHECKSUM and DATASUM cards (where a header has them, and
// whatever they hold): those stamp when the file was written, not what it
// holds. The padding after a header's END card and after a data unit is
// not compared.
bool SameUnitsButChecksums(const std::string& windowsPathA, const std::string& windowsPathB);

}  // namespace velmora::image
