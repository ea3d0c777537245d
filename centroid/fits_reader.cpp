#include "centroid/fits_reader.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <ostream>

#include "centroid/columns.h"
#include "platform/win_file.h"

namespace velmora::spotwell {

namespace {

constexpr size_t kBlock = 2880;
constexpr size_t kCard = 80;

struct Header {
  bool has_bitpix = false, has_naxis1 = false, has_naxis2 = false, gainfound = false;
  long long bitpix = 0, naxis1 = 0, naxis2 = 0;
  float bscale = 1.0f, bzero = 0.0f, gain = 0.0f;
  size_t data_offset = 0;
};

// A card value: blanks ignored, and the exponent form that FITS writers
// use for reals ("1.500000E+00") accepted besides the plain one.
std::optional<double> ParseCardNumber(const std::string& field) {
  if (auto plain = ParseReal(field)) return plain;
  std::string text;
  for (char c : field)
    if (c != ' ') text += (c == 'D' || c == 'd') ? 'E' : c;
  if (text.empty() || text.find_first_not_of("+-.0123456789Ee") != std::string::npos)
    return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

Header ReadHeader(const std::string& bytes, const std::string& name) {
  Header h;
  for (size_t block = 0; block + kBlock <= bytes.size(); block += kBlock) {
    for (size_t card = block; card < block + kBlock; card += kCard) {
      const std::string text = bytes.substr(card, kCard);
      const std::string key = text.substr(0, 6);
      if (key == "END   ") {
        h.data_offset = block + kBlock;
        return h;
      }
      const bool wanted = key == "BITPIX" || key == "NAXIS1" || key == "NAXIS2" ||
                          key == "BSCALE" || key == "BZERO " || key == "GAIN  ";
      if (!wanted) continue;
      auto value = ParseCardNumber(text.substr(10, 20));
      if (!value)
        throw Stop("\nRead error: FITS header card " + key + " of " + name + " holds no number");
      if (key == "BITPIX") h.bitpix = static_cast<long long>(*value), h.has_bitpix = true;
      if (key == "NAXIS1") h.naxis1 = static_cast<long long>(*value), h.has_naxis1 = true;
      if (key == "NAXIS2") h.naxis2 = static_cast<long long>(*value), h.has_naxis2 = true;
      if (key == "BSCALE") h.bscale = static_cast<float>(*value);
      if (key == "BZERO ") h.bzero = static_cast<float>(*value);
      if (key == "GAIN  ") h.gain = static_cast<float>(*value), h.gainfound = true;
    }
  }
  throw Stop("\nRead error: the FITS header of " + name + " has no END card");
}

std::uint32_t ReadBigEndian(const unsigned char* p, int bytes) {
  std::uint32_t v = 0;
  for (int k = 0; k < bytes; ++k) v = (v << 8) | p[k];
  return v;
}

}  // namespace

void ReadFitsImage(const std::string& name, const Settings& settings, Image& image,
                   std::ostream& err) {
  if (!platform::FileExists(name)) throw Stop("\nInput image file does not exist");
  auto content = platform::ReadWholeFile(name);
  if (!content) throw Stop("\nInput image file " + name + " cannot be read");
  const std::string& bytes = *content;
  Header h = ReadHeader(bytes, name);
  if (!h.has_bitpix || !h.has_naxis1 || !h.has_naxis2)
    throw Stop("\nThe FITS header of " + name + " lacks BITPIX, NAXIS1 or NAXIS2");

  image.gain = h.gain;
  if (!h.gainfound || h.gain == 0.0f) {
    image.gain = settings.gaindefault;
    err << "\n\aWARNING: No gain value in header - using default value of"
        << FormatReal(image.gain, 5, 2) << "\n";
  }

  // The size must be a real image that the file can hold; a product that
  // overflows or exceeds the data in the file is refused before allocating.
  if (h.naxis1 <= 0 || h.naxis2 <= 0 || h.naxis1 > std::numeric_limits<int>::max() ||
      h.naxis2 > std::numeric_limits<int>::max())
    throw Stop("\nThe FITS header of " + name + " gives no valid image size (NAXIS1 = " +
               std::to_string(h.naxis1) + ", NAXIS2 = " + std::to_string(h.naxis2) + ")");
  const unsigned long long count =
      static_cast<unsigned long long>(h.naxis1) * static_cast<unsigned long long>(h.naxis2);
  image.bitpix = static_cast<int>(h.bitpix);
  image.naxis1 = static_cast<int>(h.naxis1);
  image.naxis2 = static_cast<int>(h.naxis2);
  const int width = h.bitpix == 16 ? 2 : (h.bitpix == 32 || h.bitpix == -32) ? 4 : 0;
  const size_t available = bytes.size() - h.data_offset;
  // Data shorter than the size promises are refused before anything is
  // allocated for them (the message comes on the progress line below).
  const bool complete = width == 0 || count <= available / static_cast<size_t>(width);
  if (width != 0 && complete) {
    try {
      image.pixels.assign(count, 0.0f);
    } catch (const std::exception&) {
      throw Stop("unable to allocate sufficient memory for image copy");
    }
    try {
      image.badpixel.assign(count, 0);
    } catch (const std::exception&) {
      throw Stop("unable to allocate sufficient memory for bad pixel array");
    }
  }

  err << "\nReading in image..." << std::flush;
  switch (h.bitpix) {
    case 16:
      err << "as two-byte integers...";
      break;
    case 32:
      err << "as four-byte integers...";
      break;
    case -32:
      err << "as reals...";
      break;
    default:
      image.pixels.clear();
      throw Stop("unknown data type; BITPIX = " + std::to_string(h.bitpix));
  }
  if (!complete) {
    throw Stop("read error occurred - aborting\nThe image data of " + name + " end after " +
               std::to_string(available / width) + " of the " + std::to_string(count) +
               " pixels that NAXIS1 x NAXIS2 give");
  }
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data() + h.data_offset);
  for (size_t k = 0; k < count; ++k) {
    const std::uint32_t raw = ReadBigEndian(data + k * width, width);
    if (h.bitpix == 16) {
      image.pixels[k] = static_cast<float>(static_cast<std::int16_t>(raw));
    } else if (h.bitpix == 32) {
      image.pixels[k] = static_cast<float>(static_cast<std::int32_t>(raw));
    } else {
      float value;
      std::memcpy(&value, &raw, sizeof value);
      image.pixels[k] = value;
    }
  }
  err << "and scaling..." << std::flush;
  if (h.bscale != 1.0f || h.bzero != 0.0f) {
    for (float& p : image.pixels) p = h.bzero + h.bscale * p;
  }
  if (h.bitpix == 16) {
    for (float& p : image.pixels)
      if (p < 0.0f) p += 65536.0f;
  }
  // Integer data that wrapped past the top of their range come back above
  // it. Float pixels never wrap: a calibrated sky slightly below 0 is real.
  if (h.bitpix != -32) {
    for (float& p : image.pixels)
      if (p < settings.wrapthreshold) p += 65536.0f;
  }
  err << "done\n\n";
}

}  // namespace velmora::spotwell
