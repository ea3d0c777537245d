#include "tools/skygen/fits_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace velmora::skygen {
namespace {

constexpr size_t kCard = 80;
constexpr size_t kBlock = 2880;

std::string PadRight(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string PadLeft(const std::string& text, size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

void AppendBigEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

}  // namespace

void FitsHeader::Add(const std::string& key, const std::string& value, const std::string& comment) {
  if (key.empty() || key.size() > 8) throw std::invalid_argument("FITS keyword: " + key);
  std::string card = PadRight(key, 8) + "= " + value;
  // The comment's slash stands in column 32, or after a long text value.
  if (!comment.empty())
    card = (card.size() < 31 ? PadRight(card, 31) : card + " ") + "/ " + comment;
  card = PadRight(card, kCard);
  card.resize(kCard);
  cards_.push_back(card);
}

void FitsHeader::Logical(const std::string& key, bool value, const std::string& comment) {
  Add(key, PadLeft(value ? "T" : "F", 20), comment);
}

void FitsHeader::Integer(const std::string& key, long long value, const std::string& comment) {
  Add(key, PadLeft(std::to_string(value), 20), comment);
}

void FitsHeader::Real(const std::string& key, double value, const char* format,
                      const std::string& comment) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  Add(key, PadLeft(text, 20), comment);
}

void FitsHeader::Text(const std::string& key, const std::string& value,
                      const std::string& comment) {
  std::string quoted;
  for (char c : value) {
    quoted.push_back(c);
    if (c == '\'') quoted.push_back('\'');
  }
  // A text holds at least 8 characters between its quotes.
  Add(key, PadRight("'" + PadRight(quoted, 8) + "'", 20), comment);
}

void FitsHeader::Comment(const std::string& text) {
  std::string card = PadRight("COMMENT " + text, kCard);
  card.resize(kCard);
  cards_.push_back(card);
}

std::string EncodeFits(const FitsHeader& header, const Image& image, int bitpix) {
  if (bitpix != 16 && bitpix != -32) throw std::invalid_argument("BITPIX must be 16 or -32");
  FitsHeader head;
  head.Logical("SIMPLE", true, "file conforms to the FITS standard");
  head.Integer("BITPIX", bitpix, bitpix == 16 ? "16-bit integers" : "32-bit IEEE floats");
  head.Integer("NAXIS", 2, "two axes");
  head.Integer("NAXIS1", image.width, "columns");
  head.Integer("NAXIS2", image.height, "rows");
  if (bitpix == 16) {
    head.Integer("BZERO", 32768, "value = stored + BZERO");
    head.Integer("BSCALE", 1, "");
  }
  std::string bytes;
  for (const std::string& card : head.cards()) bytes += card;
  for (const std::string& card : header.cards()) bytes += card;
  bytes += PadRight("END", kCard);
  bytes.append((kBlock - bytes.size() % kBlock) % kBlock, ' ');

  size_t pixelBytes = static_cast<size_t>(image.width) * image.height * (bitpix == 16 ? 2 : 4);
  bytes.reserve(bytes.size() + pixelBytes + kBlock);
  for (double value : image.pixels) {
    if (bitpix == 16) {
      long stored = std::lround(std::clamp(value, 0.0, 65535.0)) - 32768;
      AppendBigEndian(bytes, static_cast<std::uint32_t>(static_cast<std::int16_t>(stored)) & 0xFFFF,
                      2);
    } else {
      float single = static_cast<float>(value);
      std::uint32_t raw;
      std::memcpy(&raw, &single, sizeof raw);
      AppendBigEndian(bytes, raw, 4);
    }
  }
  bytes.append((kBlock - bytes.size() % kBlock) % kBlock, '\0');
  return bytes;
}

}  // namespace velmora::skygen
