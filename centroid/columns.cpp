#include "centroid/columns.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace velmora::spotwell {

std::string cols(const std::string& text, int first, int last) {
  std::string out(static_cast<size_t>(last - first + 1), ' ');
  for (int c = first; c <= last; ++c) {
    if (static_cast<size_t>(c) <= text.size()) out[c - first] = text[c - 1];
  }
  return out;
}

void put_cols(std::string& text, int first, int last, std::string_view value) {
  if (text.size() < static_cast<size_t>(last)) text.resize(last, ' ');
  for (int c = first; c <= last; ++c) {
    size_t k = static_cast<size_t>(c - first);
    text[c - 1] = k < value.size() ? value[k] : ' ';
  }
}

bool all_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

std::optional<double> read_number(std::string_view field) {
  std::string digits;
  for (char c : field) {
    if (c == ' ' || c == '\t') continue;
    digits += (c == 'd' || c == 'D') ? 'E' : c;
  }
  if (digits.empty()) return 0.0;
  // Only the characters of a plain decimal number with an optional exponent.
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.' &&
        c != 'E' && c != 'e')
      return std::nullopt;
  }
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(digits.c_str(), &end);
  if (end != digits.c_str() + digits.size() || errno == ERANGE) return std::nullopt;
  return value;
}

std::optional<double> col_number(const std::string& text, int first, int last) {
  return read_number(cols(text, first, last));
}

std::string fixed(double value, int w, int d) {
  if (!std::isfinite(value)) return std::string(w, '*');
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", d, value);
  std::string s = buffer;
  if (static_cast<int>(s.size()) > w) {
    // Without the leading zero of a number below 1 it may still fit.
    if (s.rfind("0.", 0) == 0)
      s.erase(0, 1);
    else if (s.rfind("-0.", 0) == 0)
      s.erase(1, 1);
  }
  if (static_cast<int>(s.size()) > w) return std::string(w, '*');
  return std::string(w - s.size(), ' ') + s;
}

std::string fixed_int(long long value, int w) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) > w) return std::string(w, '*');
  return std::string(w - s.size(), ' ') + s;
}

}  // namespace velmora::spotwell
