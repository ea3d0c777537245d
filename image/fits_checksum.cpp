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

void UpdateChecksumCards(std::string& header, std::string_view data) {
  const std::size_t dataSumAt = FindKeyword(header, "DATASUM");
  const std::size_t checkSumAt = FindKeyword(header, "CHECKSUM");
  if (dataSumAt == std::string::npos && checkSumAt == std::string::npos) return;
  const std::uint32_t dataSum = OnesComplementSum(data);
  if (dataSumAt != std::string::npos) {
    const std::string card(header, dataSumAt, kCardSize);
    header.replace(dataSumAt, kCardSize,
                   StringCard("DATASUM", std::to_string(dataSum), CardComment(card)));
  }
  if (checkSumAt != std::string::npos) {
    const std::string card(header, checkSumAt, kCardSize);
    const std::string comment = CardComment(card);
    header.replace(checkSumAt, kCardSize, StringCard("CHECKSUM", "0000000000000000", comment));
    const std::uint32_t sum = OnesComplementSum(header, dataSum);
    header.replace(checkSumAt, kCardSize, StringCard("CHECKSUM", EncodeChecksum(sum), comment));
  }
}

}  // namespace velmora::image::fits
