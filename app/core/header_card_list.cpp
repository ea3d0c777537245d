#include "app/core/header_card_list.h"

#include <algorithm>
#include <cmath>

#include "app/core/ccd_geometry.h"
#include "image/coord_text.h"
#include "image/fits_cards.h"
#include "platform/message_service.h"

namespace velmora::app {
namespace {

namespace pf = velmora::platform;
using image::fits::kCardSize;

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::size_t HeaderBytes(const image::FitsImage& image) {
  return std::min(static_cast<std::size_t>(std::max(image.headerLength, 0)),
                  image.headerText.size());
}

bool IsEndCard(const std::string& card, std::size_t blanks) {
  return StartsWith(card, "END" + std::string(blanks, ' '));
}

}  // namespace

std::vector<std::string> HeaderCardList(const image::FitsImage& image) {
  std::vector<std::string> cards;
  const std::size_t length = HeaderBytes(image);
  for (std::size_t at = 0; at + kCardSize <= length; at += kCardSize) {
    cards.emplace_back(image.headerText.data() + at, kCardSize);
    if (IsEndCard(cards.back(), 4)) break;
  }
  return cards;
}

std::string EditedCardValue(const std::string& cardText) {
  std::size_t at = 9;
  while (at < cardText.size() && cardText[at] < '-') ++at;
  std::size_t end = at;
  while (end < cardText.size() && cardText[end] >= '-') ++end;
  return at < cardText.size() ? cardText.substr(at, end - at) : std::string();
}

bool IsFixedCard(const std::string& cardText) {
  return StartsWith(cardText, "END ") || StartsWith(cardText, "SIMPLE ");
}

bool IsProtectedCard(const std::string& cardText) {
  static const char* const kProtected[] = {
      "END ",    "SIMPLE ", "YPIXELSZ", "PIXSIZE1", "PIXSIZE2", "CCDXPIXE", "CCDYPIXE",
      "SECPIX1", "SECPIX2", "PIXSCAL1", "PIXSCAL2", "CCDSCALE", "FOCALLEN", "TELFOCUS"};
  for (const char* key : kProtected) {
    if (StartsWith(cardText, key)) return true;
  }
  return false;
}

ModifyOutcome ModifyCard(std::vector<std::string>& cards, int index, std::string& cardText,
                         image::FitsImage& image) {
  if (cardText.size() < 10) {
    pf::ShowMessage(kKeyErrorText);
    return ModifyOutcome::TooShort;
  }
  if (index < 0 || index >= static_cast<int>(cards.size())) return ModifyOutcome::FixedCard;
  const std::string oldKey = cards[index].substr(0, 9);
  const std::string newKey = cardText.substr(0, 9);
  if (IsFixedCard(oldKey)) return ModifyOutcome::FixedCard;
  if (cardText[8] != '=') {
    pf::ShowMessage(kKeyErrorEqualsText);
    return ModifyOutcome::NoEquals;
  }
  if (newKey != oldKey &&
      pf::ShowMessage(kConfirmKeyChangedText, pf::Buttons::OkCancel) != pf::Answer::Ok) {
    return ModifyOutcome::NotConfirmed;
  }
  const std::string value = EditedCardValue(cardText);
  // A centre or a scale typed by hand places the frame from now on: its
  // own world coordinates no longer do.
  for (const char* key : {"SECPIX1", "SECPIX2", "DEC     ", "RA      "}) {
    if (StartsWith(newKey, key)) image.worldCoordinates.reset();
  }
  if (StartsWith(newKey, "SECPIX1")) {
    image.scaleX = image::LeadingDecimal(value);
    // A scale of 0 would make the focal length infinite: it keeps its value.
    if (image.scaleX != 0) {
      image.focalLength = image.pixelSizeX * kArcsecPerRadianPerMillimetre / image.scaleX;
    }
  } else if (StartsWith(newKey, "SECPIX2")) {
    image.scaleY = image::LeadingDecimal(value);
  } else if (StartsWith(newKey, "DEC     ") && value.size() > 8) {
    // Parsed before anything changes: a short text throws and leaves all as it was.
    const double degrees = image::ParseDecText(value);
    image.centreFromWorldCoordinates = false;
    image.decText = value;
    image.decDeg = degrees;
    image.UpdateCoordinateTexts();
    cardText = oldKey + " '" + image.decWorkText + "' ";
  } else if (StartsWith(newKey, "RA      ") && value.size() > 8) {
    const double degrees = image::ParseRaText(value);
    image.centreFromWorldCoordinates = false;
    image.raText = value;
    image.raDeg = degrees;
    image.UpdateCoordinateTexts();
    cardText = oldKey + " ' " + image.raWorkText + "' ";
  }
  cardText = image::fits::MakeCard(cardText);
  cards[index] = cardText;
  return ModifyOutcome::Replaced;
}

bool DeleteCard(std::vector<std::string>& cards, int index, const std::string& cardText) {
  const std::string key = cardText.substr(0, 9);
  if (IsProtectedCard(key)) return false;
  if (index < 0 || index >= static_cast<int>(cards.size())) return false;
  if (pf::ShowMessage("Confirm delete key " + key + " ?", pf::Buttons::OkCancel) !=
      pf::Answer::Ok) {
    return false;
  }
  cards.erase(cards.begin() + index);
  return true;
}

std::string HeaderClipboardText(const image::FitsImage& image) {
  const std::size_t length = HeaderBytes(image);
  std::string text(image.headerText.data(), length);
  std::size_t end = length;
  for (std::size_t at = 0; at < length; at += kCardSize) {
    if (at + 79 < length) {
      text[at + 78] = '\r';
      text[at + 79] = '\n';
    }
    if (text.compare(at, 5, "END  ") == 0) {
      end = std::min(at + 3, length);
      break;
    }
  }
  text.resize(end);
  // The clipboard takes text up to its first terminator.
  const std::size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

void WriteBackHeaderCards(const std::vector<std::string>& cards, image::FitsImage& image) {
  std::size_t written = 0;
  for (const std::string& card : cards) {
    written += kCardSize;
    if (IsEndCard(card, 3)) break;
  }
  // An inserted card can need one block more; the header grows, never cuts END.
  std::size_t length = HeaderBytes(image);
  if (written > length) {
    length = image::fits::RoundUpToBlock(written);
    image.headerText.resize(length, ' ');
    image.headerLength = static_cast<int32_t>(length);
  }
  std::size_t at = 0;
  for (const std::string& card : cards) {
    const std::string line = image::fits::MakeCard(card);
    std::copy(line.begin(), line.begin() + 79, image.headerText.begin() + at);
    at += kCardSize;
    if (IsEndCard(line, 3)) break;
  }
  std::fill(image.headerText.begin() + at, image.headerText.begin() + length, ' ');
}

int InsertBlankCard(std::vector<std::string>& cards, int index) {
  int last = static_cast<int>(cards.size());
  for (int i = 0; i < static_cast<int>(cards.size()); ++i) {
    if (IsEndCard(cards[i], 3)) {
      last = i;
      break;
    }
  }
  index = std::clamp(index, 1, std::max(1, last));
  index = std::min(index, static_cast<int>(cards.size()));
  cards.insert(cards.begin() + index, std::string(kCardSize, ' '));
  return index;
}

}  // namespace velmora::app
