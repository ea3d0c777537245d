// A minimal FITS writer of its own: a primary header of fixed-format cards
// and one image in BITPIX 16 (with BZERO 32768) or -32. It shares no code
// with the system's FITS writer, so that a fault there cannot hide a fault in
// the system's reader.
#pragma once

#include <string>
#include <vector>

#include "tools/skygen/render.h"

namespace velmora::skygen {

class FitsHeader {
 public:
  // Fixed format: the value ends in column 30 (numbers, logicals) or starts
  // in column 11 (texts), the comment follows " / " after column 31.
  void Logical(const std::string& key, bool value, const std::string& comment);
  void Integer(const std::string& key, long long value, const std::string& comment);
  // `format` is a printf format for one double ("%.3f", "%.12E").
  void Real(const std::string& key, double value, const char* format, const std::string& comment);
  void Text(const std::string& key, const std::string& value, const std::string& comment);
  void Comment(const std::string& text);

  const std::vector<std::string>& cards() const { return cards_; }

 private:
  void Add(const std::string& key, const std::string& value, const std::string& comment);
  std::vector<std::string> cards_;
};

// The bytes of a FITS file: SIMPLE, BITPIX, NAXIS, NAXIS1, NAXIS2 (and BZERO,
// BSCALE for BITPIX 16), then the given cards, END, blank padding to 2880
// bytes, the pixels big-endian row after row and zero padding to 2880.
// BITPIX 16 stores round(value) - 32768, clipped to 0..65535.
std::string EncodeFits(const FitsHeader& header, const Image& image, int bitpix);

}  // namespace velmora::skygen
