// The units of a FITS file besides its image, as the reader found them, so
// that a save writes them back as they were: the primary header when the
// image is the first extension's, with the primary unit's own data when it
// has any (a short vector before the image), and every unit after the
// image's data unit (a source table, a mask, a weight map).
//
// Data besides the image is not held in memory: a save copies it from the
// file the image was read from, or from the file a save of it wrote last,
// once it has made sure that file is the one read or written (the same
// file, size and time of its last change).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/file_stamp.h"

namespace velmora::image {

struct FitsUnitsBesideImage {
  // The image is the first extension's: the primary header and the
  // extension's own header, each as read (whole blocks). Empty otherwise.
  std::string primaryHeader, extensionHeader;

  // The primary unit's own data before an image of the first extension:
  // its size (whole blocks) and what it is, as a message names it ("the
  // primary unit's data (NAXIS1 = 10, BITPIX 16)"). 0 and empty when the
  // primary unit holds none.
  std::uint64_t primaryDataSize = 0;
  std::string primaryDataName;

  // The files that hold the data besides the image byte for byte: the file
  // the image was read from (while no save replaced it), then the file a
  // save of the image wrote last; where in each the units after the image
  // and the primary unit's data begin.
  struct Copy {
    std::string path;  // Windows path
    FileStamp stamp;
    std::uint64_t offset = 0;  // of the units after the image
    bool savedHere = false;    // written by a save of the image, not read
    std::uint64_t primaryDataOffset = 0;
  };
  std::vector<Copy> copies;

  // The units after the image's data unit: their size and one name for each
  // ("BINTABLE 'SOURCES'", "IMAGE 'MASK'", "IMAGE (unit 3)").
  std::uint64_t followingSize = 0;
  std::vector<std::string> followingNames;
  // What follows the last whole unit and is none (a unit cut short, bytes
  // that are no header), as a message names it; empty when nothing does
  // (blocks of zeros or blanks are padding, not data).
  std::string notAUnit;

  bool ImageInExtension() const { return !primaryHeader.empty(); }
  bool HasFollowingUnits() const { return followingSize > 0 || !notAUnit.empty(); }
  bool HasDataBesideImage() const { return followingSize > 0 || primaryDataSize > 0; }
};

// The units after the image, byte for byte, from the first of their copies
// that is as it was. False, with `why` set (what became of each copy),
// when none is (the files are gone or were changed since).
bool CopyFollowingUnits(const FitsUnitsBesideImage& units, std::string& bytes, std::string& why);
// The primary unit's own data, likewise.
bool CopyPrimaryData(const FitsUnitsBesideImage& units, std::string& bytes, std::string& why);

// Splits the one header the reader made of a primary header and an image
// extension (image/fits_reader.cpp) back into the two, as the
// record now says them: each card that came from the primary header goes
// back there (as the record has it: a changed value changes it, a card the
// record no longer holds leaves it), every other card is the extension's,
// and the calibration marks of the record's first card go to the primary
// header's first card, where the reader finds them. An unchanged record
// gives both headers back byte for byte; a changed primary header gets the
// checksum cards of its own data, `primaryData`.
void SplitImageExtension(const std::string& merged, const FitsUnitsBesideImage& units,
                         std::string_view primaryData, std::string& primary,
                         std::string& extension);

// The primary header said without its data: NAXIS = 0, and no NAXISn cards
// nor cards of its data's values (BZERO ...), its checksum cards made true
// again.
std::string PrimaryHeaderWithoutData(const std::string& primary);

}  // namespace velmora::image
