#include "image/fits_checksum.h"

#include <array>

#include "image/fits_cards.h"

namespace velmora::image::fits {

std::uint32_t OnesComplementSum(std::string_view bytes, std::uint32_t sum) {
  std::uint64_t total = sum;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t words = bytes.size() / 4;
  for (std::size_t w = 0; w < words; ++w, p += 4) {
    total += (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
             (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
    // Folding the carries often enough keeps the 64-bit total from overflowing.
    if ((w & 0xFFFFF) == 0xFFFFF) total = (total & 0xFFFFFFFF) + (total >> 32);
  }
  while (total >> 32) total = (total & 0xFFFFFFFF) + (total >> 32);
  return static_cast<std::uint32_t>(total);
}

std::string EncodeChecksum(std::uint32_t sum) {
  const std::uint32_t value = ~sum;
  // Each byte of the value is spread over four characters from '0' on,
  // nudged in pairs (one up, one down, so the sum stays) off the
  // punctuation between the digits and the letters.
  constexpr std::array<int, 13> kExcluded = {0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f, 0x40,
                                             0x5b, 0x5c, 0x5d, 0x5e, 0x5f, 0x60};
  auto excluded = [&](int c) {
    for (int e : kExcluded) {
      if (c == e) return true;
    }
    return false;
  };
  char ascii[16];
  for (int i = 0; i < 4; ++i) {
    const int byte = static_cast<int>((value >> (24 - 8 * i)) & 0xFF);
    int ch[4];
    const int quotient = byte / 4 + '0';
    for (int& c : ch) c = quotient;
    ch[0] += byte % 4;
    for (bool changed = true; changed;) {
      changed = false;
      for (int j = 0; j < 4; j += 2) {
        while (excluded(ch[j]) || excluded(ch[j + 1])) {
          ++ch[j];
          --ch[j + 1];
          changed = true;
        }
      }
    }
    for (int j = 0; j < 4; ++j) ascii[4 * j + i] = static_cast<char>(ch[j]);
  }
  // The text is rotated right by one character, so that it lines up with
  // the word boundaries of the card it is written in.
  std::string text(16, ' ');
  for (int i = 0; i < 16; ++i) text[i] = ascii[(i + 15) % 16];
  return text;
}

namespace {

// "KEYWORD = 'value'" in the fixed form, the quoted value filling columns
// 11 to 30, then " / " and the comment. Tools that check the sums (astropy
// among them) compute CHECKSUM over the card as they would write it
// themselves: only a card already in that form sums the same for them as
// it does in the file.
std::string FixedFormStringCard(std::string_view keyword, std::string_view value,
                                std::string_view oldCard) {
  std::string comment = CardComment(oldCard);
  if (!comment.empty()) comment.erase(0, 1);  // the '/'
  comment.erase(0, comment.find_first_not_of(' ') == std::string::npos
                       ? comment.size()
                       : comment.find_first_not_of(' '));
  while (!comment.empty() && comment.back() == ' ') comment.pop_back();
  std::string card(keyword);
  card.resize(8, ' ');
  std::string quoted = "'" + std::string(value) + "'";
  if (quoted.size() < 20) quoted.resize(20, ' ');
  card += "= " + quoted;
  if (!comment.empty()) card += " / " + comment;
  return MakeCard(card);
}

}  // namespace

void UpdateChecksumCards(std::string& header, std::string_view data) {
  const std::size_t dataSumAt = FindKeyword(header, "DATASUM");
  const std::size_t checkSumAt = FindKeyword(header, "CHECKSUM");
  if (dataSumAt == std::string::npos && checkSumAt == std::string::npos) return;
  const std::uint32_t dataSum = OnesComplementSum(data);
  if (dataSumAt != std::string::npos) {
    const std::string card(header, dataSumAt, kCardSize);
    header.replace(dataSumAt, kCardSize,
                   FixedFormStringCard("DATASUM", std::to_string(dataSum), card));
  }
  if (checkSumAt != std::string::npos) {
    const std::string card(header, checkSumAt, kCardSize);
    header.replace(checkSumAt, kCardSize,
                   FixedFormStringCard("CHECKSUM", "0000000000000000", card));
    const std::uint32_t sum = OnesComplementSum(header, dataSum);
    header.replace(checkSumAt, kCardSize,
                   FixedFormStringCard("CHECKSUM", EncodeChecksum(sum), card));
  }
}

}  // namespace velmora::image::fits
