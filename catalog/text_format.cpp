/*
 * Formats printf-style text into a string sized by a first vsnprintf pass, replaces characters in
 * a copy, and reads a number only when, blanks aside, strtod consumes every character and the
 * result is finite.
 */
#include "catalog/text_format.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace velmora::catalog {

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // A copy is measured because vsnprintf consumes the va_list it is given; a zero or negative size
  // leaves the text empty.
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (size > 0) {
    text.resize(static_cast<size_t>(size));
    // size()+1 lets the terminator land in the slot std::string keeps past its last character.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
  }
  va_end(args);
  return text;
}

std::string ReplaceChars(std::string text, const std::string& from, char to) {
  for (char& c : text) {
    if (from.find(c) != std::string::npos) c = to;
  }
  return text;
}

std::optional<double> StrictNumber(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::nullopt;
  const size_t end = text.find_last_not_of(" \t");
  const std::string piece = text.substr(begin, end - begin + 1);
  // Only the characters of a decimal number: no "inf", "nan" or hex forms.
  if (piece.find_first_not_of("0123456789+-.eE") != std::string::npos) return std::nullopt;
  char* stop = nullptr;
  errno = 0;
  const double value = std::strtod(piece.c_str(), &stop);
  if (stop != piece.c_str() + piece.size() || errno == ERANGE || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace velmora::catalog
