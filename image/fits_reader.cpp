// FitsImage::LoadFits: the header pass (cards, keyword dialects, dates,
// centre coordinates), the values derived from it, and the pixels.
//
// Every header byte is outside input: cards are read into strings of their
// own, never into fixed buffers, and the size of the data unit is checked
// against overflow and against the file before anything is allocated.
#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "common/file_limits.h"
#include "common/printable_text.h"
#include "image/coord_text.h"
#include "image/fits_cards.h"
#include "image/fits_data_unit.h"
#include "image/fits_header_unit.h"
#include "image/fits_image.h"
#include "image/fits_reader_detail.h"
#include "image/fits_wcs.h"
#include "image/mpc_text.h"
#include "platform/message_service.h"
#include "platform/progress.h"
#include "platform/win_file.h"

namespace velmora::image {

FitsLoadSettings& DefaultFitsLoadSettings() {
  static FitsLoadSettings settings;
  return settings;
}

namespace {

using platform::ShowMessage;
using namespace detail;

std::string Keyword(std::string_view card) { return std::string(card.substr(0, 8)); }

std::string KeywordShown(const std::string& key) {
  std::string keyword = key;
  while (!keyword.empty() && keyword.back() == ' ') keyword.pop_back();
  return common::PrintableText(keyword);
}

// The first fault of a header that no reading of its cards gets round: a
// NUL byte in a card (no FITS header holds one, and every text taken from
// the card would end there), or a structural card (BITPIX, NAXIS, NAXISn)
// whose value is no integer. Empty when there is none.
std::string HeaderFault(const HeaderUnit& unit, const std::string& path) {
  for (std::size_t at = 0; at < unit.endOffset; at += fits::kCardSize) {
    const std::string card = unit.bytes.substr(at, fits::kCardSize);
    const std::string key = Keyword(card + "        ");
    const std::size_t nul = card.find('\0');
    if (nul != std::string::npos) {
      return path + "\n\n header card " + KeywordShown(key) + " holds a NUL byte (column " +
             std::to_string(nul + 1) + "): not a FITS header ";
    }
    if (key == "BITPIX  " || key == "NAXIS   " || IsAxisKeyword(key)) {
      const fits::CardValueText value = fits::CardValueOf(card);
      if (value.quoted || !fits::ParseIntegerValue(value.text)) {
        const std::string shown = value.quoted ? "'" + value.text + "'" : value.text;
        return path + "\n\n header card " + KeywordShown(key) + " = " +
               common::PrintableText(shown) + ": not an integer ";
      }
    }
  }
  return "";
}

using fits::IsRepeatableKeyword;
using fits::IsStructuralKeyword;

// A primary header without an image followed by an image extension becomes
// one primary header: SIMPLE, the extension's BITPIX and NAXIS cards, the
// primary's own keywords the extension does not repeat, the extension's
// other keywords, END. The scaling of a primary unit's own data is not the
// image's.
std::string MergeImageExtension(const HeaderUnit& primary, bool primaryHasData,
                                const HeaderUnit& extension) {
  std::vector<std::string> structural, extensionRest, primaryRest;
  std::vector<std::string> extensionKeys;
  for (std::size_t at = 0; at < extension.endOffset; at += fits::kCardSize) {
    std::string card = extension.bytes.substr(at, fits::kCardSize);
    std::string key = Keyword(card);
    if (key == "XTENSION" || key == "PCOUNT  " || key == "GCOUNT  ") continue;
    if (key == "BITPIX  " || key.rfind("NAXIS", 0) == 0) {
      structural.push_back(card);
    } else {
      extensionRest.push_back(card);
      extensionKeys.push_back(key);
    }
  }
  for (std::size_t at = 0; at < primary.endOffset; at += fits::kCardSize) {
    std::string card = primary.bytes.substr(at, fits::kCardSize);
    std::string key = Keyword(card);
    if (IsStructuralKeyword(key)) continue;
    if (primaryHasData && fits::IsDataValueKeyword(key)) continue;
    if (!IsRepeatableKeyword(key) &&
        std::find(extensionKeys.begin(), extensionKeys.end(), key) != extensionKeys.end()) {
      continue;
    }
    primaryRest.push_back(card);
  }
  std::string merged =
      fits::MakeCard("SIMPLE  =                    T / image of the first extension");
  for (const auto* list : {&structural, &primaryRest, &extensionRest}) {
    for (const std::string& card : *list) merged += card;
  }
  merged += fits::MakeCard("END");
  merged.resize(fits::RoundUpToBlock(merged.size()), ' ');
  return merged;
}

// "BINTABLE 'SOURCES'", or the unit's number when it has no name.
std::string UnitName(const HeaderUnit& unit, const Structure& structure, int number) {
  const std::string type = structure.xtension.empty() ? "unit" : structure.xtension;
  for (std::size_t at = 0; at < unit.endOffset; at += fits::kCardSize) {
    if (fits::CardStartsWith(unit.bytes, at, "EXTNAME ")) {
      return type + " '" + fits::CardValueOf(unit.bytes.substr(at, fits::kCardSize)).text + "'";
    }
  }
  return type + " (unit " + std::to_string(number) + ")";
}

// The units after the image's data unit, which ends at `offset` of the open
// file of `fileSize` bytes read from `path`, walked header by header: where
// they lie and what they are, not their data.
void ReadFollowingUnits(std::FILE* file, const std::string& path, std::uint64_t offset,
                        std::uint64_t fileSize, FitsUnitsBesideImage& units) {
  // The image is unit 1 (2 behind a primary header without data).
  int number = units.ImageInExtension() ? 3 : 2;
  std::uint64_t at = offset;
  while (at < fileSize) {
    HeaderUnit unit;
    const bool header = ReadHeaderUnit(file, at, unit) == HeaderRead::Ok &&
                        unit.bytes.compare(0, 8, "XTENSION") == 0 &&
                        HeaderFault(unit, path).empty();
    const Structure structure = header ? ReadStructure(unit) : Structure();
    const std::optional<std::uint64_t> data =
        header ? structure.DataBytes() : std::optional<std::uint64_t>();
    if (!data) {
      if (!OnlyPadding(file, at, fileSize)) {
        units.notAUnit = std::to_string(fileSize - at) +
                         " bytes that are no FITS unit, after the image in " + path;
      }
      break;
    }
    const std::uint64_t end = at + unit.bytes.size() + *data;
    if (end > fileSize) {
      units.notAUnit = UnitName(unit, structure, number) + ", cut short (" +
                       std::to_string(end - fileSize) + " bytes of it are missing), after the " +
                       "image in " + path;
      break;
    }
    units.followingNames.push_back(UnitName(unit, structure, number++));
    at = end;
  }
  units.followingSize = at - offset;
}

// "the primary unit's data (NAXIS1 = 10, BITPIX 16)".
std::string PrimaryDataName(const Structure& structure) {
  std::string axes;
  for (std::size_t n = 0; n < structure.axes.size(); ++n) {
    axes += "NAXIS" + std::to_string(n + 1) + " = " + std::to_string(structure.axes[n]) + ", ";
  }
  return "the primary unit's data (" + axes + "BITPIX " + std::to_string(structure.bitpix) + ")";
}

}  // namespace

bool FitsImage::LoadFits(const std::string& path) {
  return LoadFits(path, DefaultFitsLoadSettings());
}

bool FitsImage::LoadFits(const std::string& path, FitsLoadSettings& settings) {
  return LoadFits(path, settings, nullptr);
}

bool FitsImage::LoadFits(const std::string& path, FitsLoadSettings& settings,
                         DataUnitReader* dataUnit) {
  const bool loaded = ReadFitsFile(path, settings, dataUnit);
  // A failed load leaves no image: buffers of an image read before would no
  // longer match the size the header pass has set.
  if (!loaded && allocated == 1) FreeBuffers();
  return loaded;
}

bool FitsImage::ReadFitsFile(const std::string& path, FitsLoadSettings& settings,
                             DataUnitReader* dataUnit) {
  flatApplied = darkApplied = sbigCamera = 0;
  ResetMetadata();
  std::FILE* file = platform::OpenFile(path, "rb", common::kFrameFileLimit);
  if (file == nullptr) {
    // A path that is no frame (a folder, a device, a FIFO) says so.
    const auto refusal = platform::InputRefusal(path, errno, common::kFrameFileLimit, "a frame");
    ShowMessage("Impossibile aprire..." + path + (refusal ? "\n\n" + *refusal : ""));
    ResetMetadata();
    return false;
  }
  struct Closer {
    std::FILE*& f;
    ~Closer() {
      if (f) std::fclose(f);
    }
  } closer{file};

  TakeFileName(path);
  fileStamp = StampOf(file);
  settings.lastImageFolder = directory;

  // First card: the file must say it is a simple FITS file.
  HeaderUnit primary;
  const HeaderRead firstRead = ReadHeaderUnit(file, 0, primary);
  if (firstRead == HeaderRead::Empty) {
    ShowMessage(ReadErrorText(path, "the file is empty"));
    return false;
  }
  std::string first = primary.bytes.substr(0, fits::kCardSize);
  first.resize(fits::kCardSize, '\0');
  if (first.compare(0, 6, "SIMPLE") != 0) {
    ShowMessage(path + "\n\n  FILE IS NOT A VALID FIT FORMAT");
    ResetMetadata();
    return false;
  }
  if (first[29] != 'T') {
    ShowMessage(path + "\n\n FILE IS NOT A VALID FIT FORMAT ");
    ResetMetadata();
    return false;
  }
  if (first.compare(75, 2, "+D") == 0) darkApplied = 1;
  if (first.compare(78, 2, "+F") == 0) flatApplied = 1;
  if (firstRead == HeaderRead::TooLong) {
    ShowMessage(path + " is not read: it holds no END card in its first " +
                std::to_string(common::kFitsHeaderLimit) +
                " bytes, more than any FITS header can need");
    return false;
  }
  if (firstRead == HeaderRead::NoEnd) {
    ShowMessage(ReadErrorText(path, "the file ends inside its header (no END card)"));
    return false;
  }

  // Which header and data unit hold the image: the primary one when it has
  // an image (extensions after it are left alone); otherwise the first
  // extension, when that is an image.
  if (const std::string fault = HeaderFault(primary, path); !fault.empty()) {
    ShowMessage(fault);
    ResetMetadata();
    return false;
  }
  const auto fileSize = platform::FileSize(path);
  const Structure primaryStructure = ReadStructure(primary);
  std::string header = primary.bytes;
  std::uint64_t dataOffset = primary.bytes.size();
  std::vector<const HeaderUnit*> passUnits{&primary};
  HeaderUnit extension;
  bool extensionIsImage = false;
  std::optional<std::uint64_t> imageDataBytes = primaryStructure.DataBytes();
  if (!primaryStructure.HasImage()) {
    auto primaryData = primaryStructure.DataBytes();
    if (primaryData &&
        ReadHeaderUnit(file, dataOffset + *primaryData, extension) == HeaderRead::Ok) {
      if (const std::string fault = HeaderFault(extension, path); !fault.empty()) {
        ShowMessage(fault);
        ResetMetadata();
        return false;
      }
      const Structure ext = ReadStructure(extension);
      passUnits.push_back(&extension);
      if (ext.HasImage() && ext.xtension.rfind("IMAGE", 0) == 0) {
        extensionIsImage = true;
        dataOffset += *primaryData + extension.bytes.size();
        imageDataBytes = ext.DataBytes();
        header = MergeImageExtension(primary, *primaryData > 0, extension);
        passUnits = {};
      }
    }
  }

  // The keyword pass.
  detail::FitsLoadState state;
  HeaderPass pass(*this, state, settings, path);
  auto runPass = [&](const std::string& bytes, std::size_t end) {
    for (std::size_t at = 0; at < end; at += fits::kCardSize) {
      if (pass.Apply(std::string_view(bytes).substr(at, fits::kCardSize)) == CardResult::Refused) {
        return false;
      }
    }
    return true;
  };
  if (extensionIsImage) {
    pass.LookAhead(header, fits::FindEndCard(header));
  } else {
    for (const HeaderUnit* unit : passUnits) pass.LookAhead(unit->bytes, unit->endOffset);
  }
  bool passed = true;
  if (extensionIsImage) {
    passed = runPass(header, fits::FindEndCard(header));
  } else {
    for (const HeaderUnit* unit : passUnits) {
      if (passed) passed = runPass(unit->bytes, unit->endOffset);
    }
  }
  if (!passed) {
    ResetMetadata();
    return false;
  }
  pass.Finish();
  if (!state.unreadCards.empty()) {
    std::string text = path + "\n\n header cards whose values are no numbers, not used:";
    for (const std::string& card : state.unreadCards) text += "\n " + card;
    ShowMessage(text + " ");
  }
  if (width <= 0 || height <= 0 || bitpix == 0) {
    ShowMessage(path + "not found image x,y dimension !! ");
    return false;
  }
  if (passUnits.size() > 1) {
    // The primary unit holds no image and the extension is not an image
    // either: its NAXIS cards describe a table, not pixels.
    ShowMessage(path + "\n\n no image in the primary unit or in its first extension ");
    return false;
  }
  if (bitpix != 8 && bitpix != 16 && bitpix != 32 && bitpix != -32 && bitpix != 64 &&
      bitpix != -64) {
    ShowMessage(path + "\n\n BITPIX not supported ");
    return false;
  }
  const std::uint64_t bytesPerPixel = static_cast<std::uint64_t>(std::abs(bitpix) / 8);
  const std::uint64_t count =
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (count >= static_cast<std::uint64_t>(std::numeric_limits<int32_t>::max())) {
    ShowMessage(path + "\n\n image size too large ");
    return false;
  }
  if (!fileSize || *fileSize < dataOffset || *fileSize - dataOffset < count * bytesPerPixel) {
    ShowMessage(path + "\n\n FILE IS TRUNCATED: image data incomplete ");
    return false;
  }

  // What else the file holds, so that a save keeps it.
  FitsUnitsBesideImage& units = unitsBesideImage;
  if (extensionIsImage) {
    units.primaryHeader = primary.bytes;
    units.extensionHeader = extension.bytes;
    units.primaryDataSize = primaryStructure.DataBytes().value_or(0);
    if (units.primaryDataSize > 0) units.primaryDataName = PrimaryDataName(primaryStructure);
  }
  if (imageDataBytes) {
    ReadFollowingUnits(file, path, dataOffset + *imageDataBytes, *fileSize, units);
  }
  if (units.HasDataBesideImage()) {
    units.copies = {{path, StampOf(file), dataOffset + imageDataBytes.value_or(0), false,
                     primary.bytes.size()}};
  }

  platform::ProgressScope progress("Processing", height);
  DeriveScaleAndOrientation(state, settings, path);
  CheckDateAndTime(state);
  SettleCentreAndDates(state, settings, path);
  headerLength = static_cast<int32_t>(header.size());
  headerText.assign(header.begin(), header.end());
  if (dataUnit != nullptr) return dataUnit->Read(*this, file, dataOffset, path, progress, settings);

  AllocatePixelBuffers();
  if (!ReadPixels(file, dataOffset, path, progress)) return false;
  std::fclose(file);
  file = nullptr;
  FinishLoadDisplay(settings);
  return true;
}

}  // namespace velmora::image
