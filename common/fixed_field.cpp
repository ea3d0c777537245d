#include "common/fixed_field.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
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

void WriteReal(char* field, int width, double value, int decimals, bool plus) {
  if (width <= 0) return;
  const auto stars = [&] { std::fill(field, field + width, '*'); };
  if (!std::isfinite(value) || decimals < 0) return stars();
  // The digits as printf's "%#.*f" gives them (the shortest exact rounding
  // of the binary value, ties to even, a point even without decimals).
  char buf[512];
  char* const begin = buf + 1;  // room for a '+' in front
  const auto [end, error] =
      std::to_chars(begin, buf + sizeof buf - 1, value, std::chars_format::fixed, decimals);
  if (error != std::errc()) return stars();
  char* last = end;
  if (decimals == 0) *last++ = '.';
  char* first = begin;
  if (plus && *first != '-') *--first = '+';
  auto length = static_cast<int>(last - first);
  if (length > width) {
    // Without room, a value below 1 loses its leading "0".
    char* zero = (*first == '-' || *first == '+') ? first + 1 : first;
    if (last - zero > 1 && zero[0] == '0' && zero[1] == '.') {
      std::memmove(zero, zero + 1, static_cast<std::size_t>(last - zero - 1));
      --last;
      --length;
    }
  }
  if (length > width) return stars();
  std::fill(field, field + (width - length), ' ');
  std::memcpy(field + (width - length), first, static_cast<std::size_t>(length));
}

std::string FormatReal(double value, int width, int decimals, bool plus) {
  if (width <= 0) return {};
  std::string text(static_cast<std::size_t>(width), ' ');
  WriteReal(text.data(), width, value, decimals, plus);
  return text;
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
  if (first < 1 || last < first) return;
  if (line.size() < static_cast<std::size_t>(last))
    line.resize(static_cast<std::size_t>(last), ' ');
  WriteReal(line.data() + (first - 1), last - first + 1, value, decimals);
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
