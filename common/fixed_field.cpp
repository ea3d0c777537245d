#include "common/fixed_field.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace velmora::common {

namespace {

// The field without its blanks, or nothing when it holds a character that no
// number may hold. Blanks inside the field are ignored, as in "+  12".
std::optional<std::string> Squeeze(std::string_view field, bool allowPoint) {
  std::string out;
  bool point = false;
  for (char c : field) {
    if (c == ' ') continue;
    if (c == '+' || c == '-') {
      if (!out.empty()) return std::nullopt;  // a sign only in front
    } else if (c == '.') {
      if (!allowPoint || point) return std::nullopt;
      point = true;
    } else if (c < '0' || c > '9') {
      return std::nullopt;
    }
    out += c;
  }
  return out;
}

// Removes a leading sign; true when it was '-'.
bool TakeSign(std::string_view& s) {
  if (s.empty() || (s[0] != '+' && s[0] != '-')) return false;
  const bool negative = s[0] == '-';
  s.remove_prefix(1);
  return negative;
}

}  // namespace

std::string Columns(std::string_view line, int first, int last) {
  if (first < 1 || last < first) return {};
  std::string out(static_cast<std::size_t>(last - first + 1), ' ');
  for (int c = first; c <= last && static_cast<std::size_t>(c) <= line.size(); ++c) {
    out[c - first] = line[c - 1];
  }
  return out;
}

bool IsBlank(std::string_view line, int first, int last) {
  for (int c = first; c <= last && static_cast<std::size_t>(c) <= line.size(); ++c) {
    if (c >= 1 && line[c - 1] != ' ') return false;
  }
  return true;
}

std::optional<double> ParseReal(std::string_view field) {
  auto text = Squeeze(field, true);
  if (!text) return std::nullopt;
  std::string_view s = *text;
  const bool negative = TakeSign(s);
  if (s.empty()) return 0.0;  // blank field, or a sign alone
  if (s == ".") return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return negative ? -value : value;
}

std::optional<std::int32_t> ParseInt(std::string_view field) {
  auto text = Squeeze(field, false);
  if (!text) return std::nullopt;
  std::string_view s = *text;
  const bool negative = TakeSign(s);
  if (s.empty()) return 0;
  long long value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

std::optional<double> ReadReal(std::string_view line, int first, int last) {
  return ParseReal(Columns(line, first, last));
}

std::optional<std::int32_t> ReadInt(std::string_view line, int first, int last) {
  return ParseInt(Columns(line, first, last));
}

std::string FormatReal(double value, int width, int decimals, bool plus) {
  if (width <= 0) return {};
  std::string stars(static_cast<std::size_t>(width), '*');
  if (!std::isfinite(value) || decimals < 0) return stars;
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, plus ? "%+#.*f" : "%#.*f", decimals, value);
  if (n < 0 || n >= static_cast<int>(sizeof buf)) return stars;
  std::string text(buf, static_cast<std::size_t>(n));
  if (static_cast<int>(text.size()) > width) {
    // Without room, a value below 1 loses its leading "0".
    std::size_t zero = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (text.size() > zero + 1 && text[zero] == '0' && text[zero + 1] == '.') {
      text.erase(zero, 1);
    }
  }
  if (static_cast<int>(text.size()) > width) return stars;
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

std::string FormatInt(long long value, int width, int minDigits, bool plus) {
  if (width <= 0) return {};
  std::string digits = std::to_string(value < 0 ? -static_cast<unsigned long long>(value)
                                                : static_cast<unsigned long long>(value));
  if (static_cast<int>(digits.size()) < minDigits) {
    digits.insert(0, static_cast<std::size_t>(minDigits) - digits.size(), '0');
  }
  if (value < 0) {
    digits.insert(0, 1, '-');
  } else if (plus) {
    digits.insert(0, 1, '+');
  }
  if (static_cast<int>(digits.size()) > width) return std::string(width, '*');
  return std::string(static_cast<std::size_t>(width) - digits.size(), ' ') + digits;
}

void PutColumns(std::string& line, int first, std::string_view text) {
  if (first < 1) return;
  std::size_t end = static_cast<std::size_t>(first - 1) + text.size();
  if (line.size() < end) line.resize(end, ' ');
  line.replace(static_cast<std::size_t>(first - 1), text.size(), text);
}

void PutReal(std::string& line, int first, int last, double value, int decimals) {
  PutColumns(line, first, FormatReal(value, last - first + 1, decimals));
}

void PutInt(std::string& line, int first, int last, long long value) {
  PutColumns(line, first, FormatInt(value, last - first + 1));
}

std::string FitTo(std::string_view line, std::size_t n) {
  std::string out(line.substr(0, n));
  out.resize(n, ' ');
  return out;
}

std::string TrimRight(std::string_view line) {
  std::size_t end = line.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(line.substr(0, end + 1));
}

}  // namespace velmora::common
