#include "test_fits.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace velmora::testing {
namespace {

std::string Card(const std::string& text) {
  std::string card = text.substr(0, 80);
  card.resize(80, ' ');
  return card;
}

std::string ValueCard(const char* key, const std::string& value) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%-8s= %20s", key, value.c_str());
  return Card(buffer);
}

template <typename T>
void PutBigEndian(std::string& out, T value) {
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  for (size_t i = sizeof(T); i-- > 0;) out.push_back(static_cast<char>(bytes[i]));
}

}  // namespace

std::string MakeTestFits(const TestFitsSpec& spec) {
  std::string header;
  header += ValueCard("SIMPLE", "T");
  header += ValueCard("BITPIX", std::to_string(spec.bitpix));
  header += ValueCard("NAXIS", "2");
  header += ValueCard("NAXIS1", std::to_string(spec.width));
  header += ValueCard("NAXIS2", std::to_string(spec.height));
  if (spec.bzero != 0) header += ValueCard("BZERO", std::to_string(spec.bzero));
  if (spec.bscale != 1) header += ValueCard("BSCALE", std::to_string(spec.bscale));
  for (const std::string& card : spec.cards) header += Card(card);
  header += Card("END");
  header.resize((header.size() + 2879) / 2880 * 2880, ' ');

  std::string data;
  const size_t count = static_cast<size_t>(spec.width) * spec.height;
  for (size_t i = 0; i < count; ++i) {
    double physical = i < spec.values.size() ? spec.values[i] : static_cast<double>(i % 1000);
    double stored = (physical - spec.bzero) / spec.bscale;
    switch (spec.bitpix) {
      case 8:
        data.push_back(static_cast<char>(static_cast<uint8_t>(std::lround(stored))));
        break;
      case 16:
        PutBigEndian(data, static_cast<int16_t>(std::lround(stored)));
        break;
      case 32:
        PutBigEndian(data, static_cast<int32_t>(std::lround(stored)));
        break;
      case -32:
        PutBigEndian(data, static_cast<float>(stored));
        break;
      case -64:
        PutBigEndian(data, stored);
        break;
    }
  }
  data.resize((data.size() + 2879) / 2880 * 2880, '\0');
  return header + data;
}

void WriteTestFits(const std::filesystem::path& path, const TestFitsSpec& spec) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << MakeTestFits(spec);
}

}  // namespace velmora::testing
