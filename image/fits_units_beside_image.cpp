/*
 * Writes back, on a save, the FITS units that lie beside the image. CopyBesideImage reads a span
 * of bytes from the first recorded copy whose file stamp still matches, and CopyFollowingUnits and
 * CopyPrimaryData each choose the span's size and offset. SplitImageExtension parts the one merged
 * header back into a primary header and an image extension by keyword, and
 * PrimaryHeaderWithoutData cuts the primary header down to NAXIS = 0. Both rebuild headers from
 * whole cards through HeaderOf and refresh the checksum cards of any header they change.
 */
#include "image/fits_units_beside_image.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "image/fits_cards.h"
#include "image/fits_checksum.h"
#include "platform/win_file.h"

namespace velmora::image {
namespace {

using fits::IsRepeatableKeyword;
using fits::IsStructuralKeyword;
using fits::kCardSize;

// The keyword field keeps its trailing blanks, so the comparisons below use padded names such as
// "NAXIS   ".
std::string Keyword(const std::string& card) { return card.substr(0, 8); }

// The cards of a header before its END card.
std::vector<std::string> CardsOf(const std::string& header) {
  std::vector<std::string> cards;
  // A piece at the end shorter than a card is dropped, and a header with no END card gives every
  // whole card.
  for (std::size_t at = 0; at + kCardSize <= header.size(); at += kCardSize) {
    if (fits::CardStartsWith(header, at, "END     ")) break;
    cards.push_back(header.substr(at, kCardSize));
  }
  return cards;
}

std::string HeaderOf(const std::vector<std::string>& cards) {
  std::string header;
  for (const std::string& card : cards) header += card;
  header += fits::MakeCard("END");
  // After END the header is padded with blanks to a whole block.
  header.resize(fits::RoundUpToBlock(header.size()), ' ');
  return header;
}

}  // namespace

namespace {

// `size` bytes from the first copy that is as it was, at the place `offsetIn`
// gives in it; `looksRight` checks what was read.
template <typename OffsetIn, typename LooksRight>
bool CopyBesideImage(const FitsUnitsBesideImage& units, std::uint64_t size, OffsetIn offsetIn,
                     LooksRight looksRight, std::string& bytes, std::string& why) {
  bytes.clear();
  // A size of 0 succeeds with no bytes and leaves `why` as it was, since there is nothing to copy.
  if (size == 0) return true;
  why.clear();
  for (const FitsUnitsBesideImage::Copy& copy : units.copies) {
    std::string reason;
    if (std::FILE* file = platform::OpenFile(copy.path, "rb")) {
      // A copy is read only while its stamp matches the recorded one; otherwise its reason is
      // noted and the next copy is tried.
      const bool same = StampOf(file) == copy.stamp;
      bool read = false;
      if (same && fseeko(file, static_cast<off_t>(offsetIn(copy)), SEEK_SET) == 0) {
        bytes.resize(static_cast<std::size_t>(size));
        // A short read, or bytes that `looksRight` rejects, count as a copy that cannot be read.
        read = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size() && looksRight(bytes);
      }
      std::fclose(file);
      if (read) return true;
      reason = copy.path + (same ? " cannot be read"
                            : copy.savedHere
                                ? " was changed or replaced after the image was saved to it"
                                : " was changed or replaced after the image was read from it");
    } else {
      reason = copy.path + " cannot be read (" + std::strerror(errno) + ")";
    }
    // The reasons of all copies are joined with "; ", so a failure names what became of each one.
    why += (why.empty() ? "" : "; ") + reason;
  }
  bytes.clear();
  return false;
}

}  // namespace

bool CopyFollowingUnits(const FitsUnitsBesideImage& units, std::string& bytes, std::string& why) {
  return CopyBesideImage(
      units, units.followingSize,
      [](const FitsUnitsBesideImage::Copy& copy) { return copy.offset; },
      [](const std::string& read) { return read.compare(0, 8, "XTENSION") == 0; }, bytes, why);
}

bool CopyPrimaryData(const FitsUnitsBesideImage& units, std::string& bytes, std::string& why) {
  return CopyBesideImage(
      units, units.primaryDataSize,
      [](const FitsUnitsBesideImage::Copy& copy) { return copy.primaryDataOffset; },
      [](const std::string&) { return true; }, bytes, why);
}

void SplitImageExtension(const std::string& merged, const FitsUnitsBesideImage& units,
                         std::string_view primaryData, std::string& primary,
                         std::string& extension) {
  const std::vector<std::string> primaryCards = CardsOf(units.primaryHeader);
  const std::vector<std::string> extensionCards = CardsOf(units.extensionHeader);
  const std::vector<std::string> mergedCards = CardsOf(merged);
  std::set<std::string> primaryKeys, extensionKeys;
  for (const std::string& card : primaryCards) primaryKeys.insert(Keyword(card));
  for (const std::string& card : extensionCards) extensionKeys.insert(Keyword(card));
  // The merge took from the primary header every card whose keyword the
  // extension does not repeat, and its comment, history and blank cards.
  // A card of neither is new: the image's.
  auto fromPrimary = [&](const std::string& key) {
    // A key counts as the primary's only when the primary holds it once and the extension not at
    // all. Value keywords (BZERO ...) stay with the extension when the primary has data of its
    // own, since there they describe that data.
    return !IsStructuralKeyword(key) && !IsRepeatableKeyword(key) && primaryKeys.count(key) == 1 &&
           extensionKeys.count(key) == 0 &&
           !(units.primaryDataSize > 0 && fits::IsDataValueKeyword(key));
  };
  std::map<std::string, std::deque<std::string>> mergedOfPrimaryKey;
  std::vector<std::string> rest;  // the extension's
  std::map<std::string, int> primaryRepeatable;
  for (const std::string& card : primaryCards) {
    // Repeatable cards are counted by their whole text, so each identical comment or history card
    // of the primary is matched once.
    if (IsRepeatableKeyword(Keyword(card))) ++primaryRepeatable[card];
  }
  std::vector<std::string> structural;
  for (const std::string& card : mergedCards) {
    const std::string key = Keyword(card);
    // SIMPLE and EXTEND belong to the primary unit alone; BITPIX and NAXIS cards are the image's
    // size and go to the extension.
    if (key == "SIMPLE  " || key == "EXTEND  ") continue;
    if (key == "BITPIX  " || key.rfind("NAXIS", 0) == 0) {
      structural.push_back(card);
    } else if (fromPrimary(key)) {
      mergedOfPrimaryKey[key].push_back(card);
    } else if (IsRepeatableKeyword(key) && primaryRepeatable[card] > 0) {
      --primaryRepeatable[card];
    } else {
      rest.push_back(card);
    }
  }

  // The primary header: its own cards as the record now says them.
  std::vector<std::string> primaryNow;
  for (const std::string& card : primaryCards) {
    const std::string key = Keyword(card);
    if (!fromPrimary(key)) {
      primaryNow.push_back(card);
      continue;
    }
    std::deque<std::string>& now = mergedOfPrimaryKey[key];
    // The primary header gets one merged card per original card, in its own order.
    if (now.empty()) continue;  // no longer in the record
    primaryNow.push_back(now.front());
    now.pop_front();
  }
  // Cards of such a keyword beyond the primary header's own are new: the
  // image's, in the record's order.
  for (const std::string& card : mergedCards) {
    std::deque<std::string>& left = mergedOfPrimaryKey[Keyword(card)];
    // The cards the primary did not take stay queued in record order, so matching the front
    // against each merged card walks them in that order.
    if (!left.empty() && left.front() == card) {
      rest.push_back(card);
      left.pop_front();
    }
  }
  if (!primaryNow.empty() && !mergedCards.empty()) {
    for (char mark : {'D', 'F'}) {
      // The reader finds the calibration marks on the primary header's first card, so they move
      // there from the merged first card.
      if (fits::HasCalibrationMark(mergedCards.front(), mark)) {
        fits::PutCalibrationMark(primaryNow.front().data(), mark);
      }
    }
  }
  if (primaryNow == primaryCards) {
    // An unchanged primary header is returned byte for byte, which keeps its checksum true without
    // recomputing it.
    primary = units.primaryHeader;
  } else {
    primary = HeaderOf(primaryNow);
    fits::UpdateChecksumCards(primary, primaryData);
  }

  // The extension: XTENSION, the image's size, PCOUNT and GCOUNT, then its
  // other cards.
  auto ownCard = [&](const char* keyword, const std::string& fallback) {
    const std::size_t at = fits::FindKeyword(units.extensionHeader, keyword);
    return at == std::string::npos ? fits::MakeCard(fallback)
                                   : units.extensionHeader.substr(at, kCardSize);
  };
  std::vector<std::string> extensionNow = {
      ownCard("XTENSION", "XTENSION= 'IMAGE   '           / image extension")};
  extensionNow.insert(extensionNow.end(), structural.begin(), structural.end());
  extensionNow.push_back(ownCard("PCOUNT", "PCOUNT  =                    0 / no parameters"));
  extensionNow.push_back(ownCard("GCOUNT", "GCOUNT  =                    1 / one group"));
  extensionNow.insert(extensionNow.end(), rest.begin(), rest.end());
  extension = HeaderOf(extensionNow);
}

std::string PrimaryHeaderWithoutData(const std::string& primary) {
  std::vector<std::string> cards;
  for (const std::string& card : CardsOf(primary)) {
    const std::string key = Keyword(card);
    if (key == "NAXIS   ") {
      cards.push_back(fits::MakeCard("NAXIS   =                    0 / no data"));
    } else if (key.rfind("NAXIS", 0) != 0 && !fits::IsDataValueKeyword(key)) {
      cards.push_back(card);
    }
  }
  std::string header = HeaderOf(cards);
  // With no data left, the checksum cards are computed over an empty data unit.
  fits::UpdateChecksumCards(header, "");
  return header;
}

}  // namespace velmora::image
