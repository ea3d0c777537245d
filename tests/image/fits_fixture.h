// Small FITS files made by the tests themselves, independently of the
// system's writer: cards, a header padded to whole blocks and big-endian
// pixel blocks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace velmora::testing {

// "KEY     = value" with the value right-aligned to column 30.
inline std::string NumberCard(const std::string& key, const std::string& value,
                              const std::string& comment = "") {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%-8.8s= %20s", key.c_str(), value.c_str());
  std::string card = buffer;
  if (!comment.empty()) card += " / " + comment;
  card.resize(80, ' ');
  return card;
}

// "KEY     = 'value'" (at least 8 characters between the quotes).
inline std::string TextCard(const std::string& key, const std::string& value,
                            const std::string& comment = "") {
  std::string padded = value;
  if (padded.size() < 8) padded.resize(8, ' ');
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%-8.8s= '%s'", key.c_str(), padded.c_str());
  std::string card = buffer;
  if (!comment.empty()) card += " / " + comment;
  card.resize(80, ' ');
  return card;
}

inline std::string RawCard(const std::string& text) {
  std::string card(80, ' ');
  card.replace(0, std::min<std::size_t>(text.size(), 80), text, 0, 80);
  return card;
}

inline std::string PadBlock(std::string bytes, char fill) {
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, fill);
  return bytes;
}

// A header: the cards, END, blank padding.
inline std::string Header(const std::vector<std::string>& cards) {
  std::string bytes;
  for (const std::string& card : cards) bytes += card;
  bytes += RawCard("END");
  return PadBlock(bytes, ' ');
}

// The mandatory cards of a primary image header.
inline std::vector<std::string> ImageCards(int bitpix, int width, int height) {
  return {NumberCard("SIMPLE", "T"), NumberCard("BITPIX", std::to_string(bitpix)),
          NumberCard("NAXIS", "2"), NumberCard("NAXIS1", std::to_string(width)),
          NumberCard("NAXIS2", std::to_string(height))};
}

inline void PutBigEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline std::string Int16Data(const std::vector<int>& values) {
  std::string out;
  for (int v : values) PutBigEndian(out, static_cast<uint16_t>(static_cast<int16_t>(v)), 2);
  return out;
}
inline std::string Int32Data(const std::vector<long long>& values) {
  std::string out;
  for (long long v : values) PutBigEndian(out, static_cast<uint32_t>(static_cast<int32_t>(v)), 4);
  return out;
}
inline std::string Int64Data(const std::vector<long long>& values) {
  std::string out;
  for (long long v : values) PutBigEndian(out, static_cast<uint64_t>(v), 8);
  return out;
}
inline std::string FloatData(const std::vector<float>& values) {
  std::string out;
  for (float v : values) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    PutBigEndian(out, u, 4);
  }
  return out;
}
inline std::string DoubleData(const std::vector<double>& values) {
  std::string out;
  for (double v : values) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    PutBigEndian(out, u, 8);
  }
  return out;
}

// A whole image file: header of the given cards (after the mandatory ones)
// and the data padded to a block.
inline std::string ImageFile(int bitpix, int width, int height, std::vector<std::string> extra,
                             const std::string& data) {
  std::vector<std::string> cards = ImageCards(bitpix, width, height);
  cards.insert(cards.end(), extra.begin(), extra.end());
  return Header(cards) + PadBlock(data, '\0');
}

// Standard cards that keep the reader quiet: date, time, pixel scale.
inline std::vector<std::string> QuietCards() {
  return {TextCard("DATE-OBS", "2021-03-15T04:05:06.7"), NumberCard("SECPIX1", "1.5"),
          NumberCard("SECPIX2", "1.5")};
}

}  // namespace velmora::testing
