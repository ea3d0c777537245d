// FitsImage::SaveFits and FitsImage::WriteBinned2x2Fits: the kept header with
// the centre written into it, then the pixels in the header's BITPIX,
// big-endian, padded to whole 2880-byte blocks.
//
// A file is written whole to a temporary file and renamed over the target,
// so a failed save leaves the old file as it was and is never reported as a
// success. Integer pixels are clamped to their type's range, not wrapped.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "image/fits_cards.h"
#include "image/fits_checksum.h"
#include "image/fits_image.h"
#include "image/fits_wcs.h"
#include "platform/message_service.h"
#include "platform/progress.h"
#include "platform/win_file.h"

namespace velmora::image {
namespace {

using fits::kCardSize;

std::string Format(const char* format, double value) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

std::string FormatInt(const char* format, int value) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// "RA      = 'hh:mm:ss.ss'" and "DEC     = '+dd:mm:ss.ss'", blank-padded.
std::string RaCard(const std::string& raText) {
  std::string card = fits::MakeCard("RA      =  " + raText);
  card[10] = '\'';
  card[22] = '\'';
  return card;
}

std::string DecCard(const std::string& decText) {
  std::string card = fits::MakeCard("DEC     =  " + decText);
  card[10] = '\'';
  card[23] = '\'';
  return card;
}

// Writes `card` over the card that begins with `prefix`, or inserts it where
// END stands and moves END one card on. An existing card keeps its comment.
void PutCentreCard(std::string& header, const std::string& prefix, const std::string& card) {
  std::size_t at = fits::FindCard(header, prefix);
  if (at == std::string::npos) {
    fits::InsertCardBeforeEnd(header, card);
    return;
  }
  const std::string old = header.substr(at, kCardSize);
  std::string updated = old;
  updated.replace(0, 25, card, 0, 25);
  // The new value ends at column 25; what follows must be blanks and the
  // comment, or the card would carry the tail of the old value.
  const std::string tail = updated.substr(25);
  const std::size_t firstUsed = tail.find_first_not_of(' ');
  if (firstUsed != std::string::npos && tail[firstUsed] != '/') {
    updated = card.substr(0, 25);
    std::string comment = fits::CardComment(old);
    if (!comment.empty()) updated += "  " + comment;
    updated = fits::MakeCard(updated);
  }
  header.replace(at, kCardSize, updated);
}

void ReplaceCard(std::string& header, std::size_t at, const std::string& card) {
  header.replace(at, kCardSize, fits::MakeCard(card));
}

// Pixel encoders, big-endian.
void PutBe(std::string& out, std::size_t at, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    out[at + static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
}

template <typename Int>
Int ClampTruncate(double v) {
  if (!(v == v)) return 0;
  const double lo = static_cast<double>(std::numeric_limits<Int>::min());
  const double hi = static_cast<double>(std::numeric_limits<Int>::max());
  if (v <= lo) return std::numeric_limits<Int>::min();
  if (v >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

// Encodes one value in the form of `bitpix` at `at`.
void EncodePixel(std::string& out, std::size_t at, int bitpix, double v) {
  switch (bitpix) {
    case 8:
      out[at] = static_cast<char>(ClampTruncate<uint8_t>(v));
      break;
    case 16:
      PutBe(out, at, static_cast<uint16_t>(ClampTruncate<int16_t>(v)), 2);
      break;
    case 32:
      PutBe(out, at, static_cast<uint32_t>(ClampTruncate<int32_t>(v)), 4);
      break;
    case 64:
      PutBe(out, at, static_cast<uint64_t>(ClampTruncate<int64_t>(v)), 8);
      break;
    case -32: {
      float f = static_cast<float>(v);
      uint32_t u;
      std::memcpy(&u, &f, 4);
      PutBe(out, at, u, 4);
      break;
    }
    default: {  // -64
      uint64_t u;
      std::memcpy(&u, &v, 8);
      PutBe(out, at, u, 8);
      break;
    }
  }
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  if (platform::WriteFileAtomic(path, bytes)) return true;
  const int error = errno;
  platform::ShowMessage("open fits file error ..." + path + "\n\n" +
                        platform::FileFailureReason(path, error));
  return false;
}

bool ValidBitpix(int bitpix) {
  return bitpix == 8 || bitpix == 16 || bitpix == 32 || bitpix == 64 || bitpix == -32 ||
         bitpix == -64;
}

// The number of planes the header's axes beyond the second describe: the
// record holds the first plane only, so a header of more cannot be written
// with its data.
long long PlanesOfHeader(const std::string& header) {
  const std::size_t at = fits::FindKeyword(header, "NAXIS");
  const int axes =
      at == std::string::npos
          ? 2
          : static_cast<int>(fits::CardNumber(header.substr(at, kCardSize)).value_or(2));
  long long planes = 1;
  for (int n = 3; n <= std::min(axes, 999) && planes > 0 && planes < (1LL << 40); ++n) {
    const std::size_t axis = fits::FindKeyword(header, "NAXIS" + std::to_string(n));
    if (axis == std::string::npos) continue;
    const double length = fits::CardNumber(header.substr(axis, kCardSize)).value_or(1);
    planes *= static_cast<long long>(std::clamp(length, 0.0, 1e6));
  }
  return planes;
}

bool RefuseExtraPlanes(const std::string& header, const std::string& path) {
  const long long planes = PlanesOfHeader(header);
  if (planes == 1) return false;
  platform::ShowMessage(path + "\n\n The image has " + std::to_string(planes) +
                        " planes (NAXIS3) and only the first is open: it is not written, "
                        "so no plane is lost. ");
  return true;
}

// What the data unit stores for a pixel value: the inverse of the reader's
// decoding. BITPIX 8 is read as the bytes stand, whatever BSCALE and BZERO
// say, and so is written; a BITPIX -64 image goes out as -32 with its
// scaling applied (its header then says BSCALE 1 and BZERO 0).
struct StoredScaling {
  double zero = 0, scale = 1;
  double Value(double pixel) const { return (pixel - zero) / scale; }
};

StoredScaling ScalingOnDisk(int bitpix, int fileBitpix, double bscale, double bzero) {
  if (bitpix == 8 || (bitpix == -64 && fileBitpix == -32)) return {};
  return {bzero, bscale != 0 ? bscale : 1.0};
}

// The data besides the image, copied from the file it was read from for a
// save: the units after the image, and the primary unit's own data before
// an image of the first extension (nothing of either when the file has
// none). When they cannot be had as they were read, or the file holds
// something after the image that is no whole unit, the save goes on
// without them only when the user says so, told what would not be kept.
// False when the save is not to be made.
bool TakeDataBesideImage(const FitsUnitsBesideImage& units, const std::string& path,
                         std::string& primaryData, std::string& following) {
  std::string lost;
  std::string why;
  if (!CopyPrimaryData(units, primaryData, why)) {
    lost += "\n " + units.primaryDataName + ", before the image: " + why;
  }
  if (!CopyFollowingUnits(units, following, why)) {
    std::string names;
    for (const std::string& name : units.followingNames) {
      names += (names.empty() ? "" : ", ") + name;
    }
    lost += "\n " + names + ", after the image: " + why;
  }
  if (!units.notAUnit.empty()) lost += "\n " + units.notAUnit;
  if (lost.empty()) return true;
  return platform::ConfirmDroppingWork(path + "\n\n not kept in the saved file:" + lost +
                                       "\n\n Save the image without it ?");
}

// The header and the data unit as one file, the checksum cards made true.
std::string FitsFile(std::string& header, std::string&& data) {
  fits::UpdateChecksumCards(header, data);
  return header + data;
}

}  // namespace

void FitsImage::PutCentreCards(std::string& header, bool onlyMissing) const {
  // A centre that the header's own world coordinates give is said by them:
  // a centre card written from it would outrank them at the next reading
  // (a header's centre card places its frame unless the settings put the
  // world coordinates first), and would still say the old centre once
  // another program solves the frame anew.
  if (centreFromWorldCoordinates) return;
  if (!onlyMissing || fits::FindCard(header, "RA      =") == std::string::npos) {
    PutCentreCard(header, "RA      =", RaCard(raText));
  }
  if (!onlyMissing || fits::FindCard(header, "DEC     =") == std::string::npos) {
    PutCentreCard(header, "DEC     =", DecCard(decText));
  }
}

bool FitsImage::SaveFits(const std::string& path, OtherUnits others) {
  if (allocated == 0) return false;
  if (!ValidBitpix(bitpix)) {
    platform::ShowMessage(path + "\n\n BITPIX not supported ");
    return false;
  }
  std::string header(headerText.begin(), headerText.end());
  if (RefuseExtraPlanes(header, path)) return false;
  const FitsUnitsBesideImage& units = unitsBesideImage;
  std::string primaryData, following;
  if (others == OtherUnits::Kept && !TakeDataBesideImage(units, path, primaryData, following)) {
    return false;
  }
  PutCentreCards(header, false);
  WriteObservationCards(header);
  int fileBitpix = bitpix;
  if (bitpix == -64) {
    // Written as single precision, with the scaling already applied.
    fileBitpix = -32;
    std::size_t at = fits::FindCard(header, "BITPIX  =");
    if (at != std::string::npos) {
      ReplaceCard(header, at, "BITPIX  =                  -32 / Corvalence convertion to -64   ");
    }
    at = fits::FindCard(header, "BSCALE  =", true);
    if (at != std::string::npos) {
      ReplaceCard(header, at, "BSCALE  =                   1  /                     ");
    }
    at = fits::FindCard(header, "BZERO   =", true);
    if (at != std::string::npos) {
      ReplaceCard(header, at, "BZERO   =                   0  /                     ");
    }
  }

  const std::size_t bytes = static_cast<std::size_t>(std::abs(fileBitpix) / 8);
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::string data(fits::RoundUpToBlock(count * bytes), '\0');
  const StoredScaling stored = ScalingOnDisk(bitpix, fileBitpix, bscale, bzero);
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i, at += bytes) {
    EncodePixel(data, at, fileBitpix, stored.Value(pixels[i]));
  }
  std::string file;
  FitsUnitsBesideImage written = units;
  if (others == OtherUnits::Kept && units.ImageInExtension()) {
    // The file keeps its form: the primary header with its own data, if
    // any, then the image as the first extension. Primary data the user
    // chose not to keep is no longer said by the header.
    std::string primary, extension;
    SplitImageExtension(header, units, primaryData, primary, extension);
    if (units.primaryDataSize > 0 && primaryData.empty()) {
      primary = PrimaryHeaderWithoutData(primary);
      written.primaryDataSize = 0;
      written.primaryDataName.clear();
    }
    file = primary + primaryData + FitsFile(extension, std::move(data));
    written.primaryHeader = primary;
    written.extensionHeader = extension;
  } else {
    file = FitsFile(header, std::move(data));
  }
  // The header edits stay in the record, as the header now says them.
  headerText.assign(header.begin(), header.end());
  headerLength = static_cast<int32_t>(header.size());
  // What the record knew of the observation's time, the header now states.
  headerStatesDate = KnowsDate();
  headerStatesTime = KnowsStartTime();
  headerStatesExposure = KnowsExposure();
  TakeObservationTimeAsInHeader();
  // The copies of the data besides the image that this save replaces are
  // gone once it is written (asked now, while both files are there).
  std::vector<FitsUnitsBesideImage::Copy>& copies = written.copies;
  std::vector<FitsUnitsBesideImage::Copy> kept;
  for (const FitsUnitsBesideImage::Copy& copy : copies) {
    if (!platform::SameFile(path, copy.path)) kept.push_back(copy);
  }
  file += following;
  if (!WriteWhole(path, file)) return false;
  // The image's own file is now the one written.
  if (platform::SameFile(path, directory + baseName + (extension.empty() ? "" : "." + extension))) {
    fileStamp = StampOfFile(path).value_or(FileStamp{});
  }
  if (others == OtherUnits::Kept) {
    // The file read first while it is there, and the one just written.
    copies = std::move(kept);
    if (copies.size() > 1) copies.resize(1);
    if (!following.empty() || !primaryData.empty()) {
      if (std::FILE* saved = platform::OpenFile(path, "rb")) {
        copies.push_back({path, StampOf(saved), file.size() - following.size(), true,
                          written.primaryHeader.size()});
        std::fclose(saved);
      }
    }
    // What the user chose not to keep is in no file a later save copies.
    if (following.empty()) {
      written.followingSize = 0;
      written.followingNames.clear();
    }
    if (primaryData.empty()) {
      written.primaryDataSize = 0;
      written.primaryDataName.clear();
    }
    // What was no unit was not kept, as the user said.
    written.notAUnit.clear();
    unitsBesideImage = written;
  }
  return true;
}

void FitsImage::WriteCalibrationMark(CalibrationMark mark) {
  if (headerText.size() < kCardSize) return;
  fits::PutCalibrationMark(headerText.data(), mark == CalibrationMark::Dark ? 'D' : 'F');
}

bool FitsImage::WriteBinned2x2Fits(const std::string& path) {
  if (allocated == 0) return false;
  const std::string own(headerText.begin(), headerText.end());
  std::string copy = own;
  if (RefuseExtraPlanes(own, path)) return false;
  const int outWidth = width / 2;
  const int outHeight = height / 2;

  std::size_t at = fits::FindCard(own, "NAXIS1 ");
  std::size_t at2 = fits::FindCard(own, "NAXIS2 ");
  if (at == std::string::npos || at2 == std::string::npos) {
    platform::ShowMessage(path + "\n\n header without NAXIS1 or NAXIS2 ");
    return false;
  }
  ReplaceCard(copy, at,
              FormatInt("NAXIS1  =               %6d  / NUMBER OF COLUMNS(BIN 2X2)  ", outWidth));
  ReplaceCard(copy, at2,
              FormatInt("NAXIS2  =               %6d  / NUMBER OF ROWS  (BIN 2X2)  ", outHeight));
  // The world coordinates describe the binned pixels: every pixel step is
  // twice as long, and the reference pixel moves with the grid.
  ApplyPixelGridChange(
      copy, Binned2x2(), [](const std::string& keyword, double value, const std::string&) {
        if (keyword == "CRPIX1" || keyword == "CRPIX2") {
          return Format((keyword + "  = %20.4f  / MODIFY FOR BIN 2X2         ").c_str(), value);
        }
        if (keyword.size() == 5 && keyword.rfind("CD", 0) == 0) {
          return Format((keyword + "   =       %+7.6E  / MODIFY FOR BIN 2X2         ").c_str(),
                        value);
        }
        return fits::RealCard(keyword, value, "MODIFY FOR BIN 2X2");
      });
  // Other cards that give the size of a pixel on the sky or on the chip.
  for (const char* key : {"PIXSCAL1", "PIXSCAL2", "CCDSCALE", "SCALE   ", "XPIXSZ  ", "YPIXSZ  ",
                          "XPIXELSZ", "YPIXELSZ", "PIXSIZE1", "PIXSIZE2", "CCDXPIXE", "CCDYPIXE"}) {
    if ((at = fits::FindCard(own, key, true)) == std::string::npos) continue;
    if (const auto value = fits::CardNumber(own.substr(at, kCardSize))) {
      const std::string format = std::string(key) + "= %20.12E  / MODIFY FOR BIN 2X2         ";
      ReplaceCard(copy, at, Format(format.c_str(), *value * 2));
    }
  }
  if ((at = fits::FindCard(own, "SECPIX1 ", true)) != std::string::npos) {
    ReplaceCard(
        copy, at,
        Format("SECPIX1 =                %5.3f  / MODIFY FOR BIN 2X2         ", scaleX * 2));
  }
  if ((at = fits::FindCard(own, "SECPIX2 ", true)) != std::string::npos) {
    ReplaceCard(
        copy, at,
        Format("SECPIX2 =                %5.3f  / MODIFY FOR BIN 2X2         ", scaleY * 2));
  }
  for (const char* key : {"CCDBIN1 ", "CCDBIN2 "}) {
    if ((at = fits::FindCard(own, key, true)) != std::string::npos) {
      ReplaceCard(copy, at, copy.substr(at, 25) + "    2  / MODIFY FOR BIN 2X2          ");
    }
  }
  PutCentreCards(copy, true);
  WriteObservationCards(copy);

  // The pixels go out in the form the header copy names (a -64 image saved
  // before has a -32 header), so header and data always agree.
  int fileBitpix = bitpix;
  if ((at = fits::FindCard(copy, "BITPIX  ")) != std::string::npos) {
    const int named = std::atoi(copy.substr(at + 10, 20).c_str());
    if (ValidBitpix(named)) fileBitpix = named;
  }
  if (!ValidBitpix(fileBitpix)) {
    platform::ShowMessage(path + "\n\n BITPIX not supported ");
    return false;
  }
  const StoredScaling stored = ScalingOnDisk(bitpix, fileBitpix, bscale, bzero);

  const std::size_t bytes = static_cast<std::size_t>(std::abs(fileBitpix) / 8);
  const std::size_t count =
      static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(outHeight);
  std::string data(fits::RoundUpToBlock(count * bytes), '\0');
  platform::ProgressScope progress("Bin 2x2", outHeight);
  std::size_t pos = 0;
  for (int i = 0; i < outHeight; ++i) {
    const float* r0 = pixels.data() + static_cast<std::size_t>(2 * i) * width;
    const float* r1 = r0 + width;
    for (int j = 0; j < outWidth; ++j, pos += bytes) {
      const double sum = static_cast<double>(r0[2 * j]) + r0[2 * j + 1] + r1[2 * j] + r1[2 * j + 1];
      EncodePixel(data, pos, fileBitpix, stored.Value(sum / 4));
    }
    progress.Step();
  }
  return WriteWhole(path, FitsFile(copy, std::move(data)));
}

}  // namespace velmora::image
