#include "coord_text.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "platform/message_service.h"

namespace velmora::image {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Substring(const std::string& text, long start, long count) {
  if (start < 0) start = 0;
  if (start >= static_cast<long>(text.size()) || count <= 0) return "";
  return text.substr(static_cast<size_t>(start), static_cast<size_t>(count));
}

// Splits a non-negative amount, given in units of 1/scale second, into
// whole units, minutes and seconds. Rounding happens once, on the total, so
// a value just below a whole minute or unit carries into it.
struct Sexagesimal {
  long long units, minutes;
  double seconds;
};

Sexagesimal Split(double unitsValue, long long scale) {
  long long ticks = std::llround(unitsValue * 3600.0 * static_cast<double>(scale));
  long long perMinute = 60 * scale;
  long long perUnit = 3600 * scale;
  Sexagesimal result;
  result.units = ticks / perUnit;
  result.minutes = (ticks % perUnit) / perMinute;
  result.seconds = static_cast<double>(ticks % perMinute) / static_cast<double>(scale);
  return result;
}

void ShowInvalid(const char* text) { platform::ShowMessage(text); }

}  // namespace

double LeadingDecimal(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  double sign = 1;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') sign = -1;
    ++i;
  }
  double value = 0;
  bool any = false;
  while (i < text.size() && IsDigit(text[i])) {
    value = value * 10 + (text[i] - '0');
    any = true;
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    double place = 0.1;
    while (i < text.size() && IsDigit(text[i])) {
      value += (text[i] - '0') * place;
      place /= 10;
      any = true;
      ++i;
    }
  }
  return any ? sign * value : 0.0;
}

long LeadingInteger(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  long sign = 1;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') sign = -1;
    ++i;
  }
  long value = 0;
  while (i < text.size() && IsDigit(text[i]) && value < 100000000) {
    value = value * 10 + (text[i] - '0');
    ++i;
  }
  return sign * value;
}

std::string FormatRaSexagesimal(double degrees) {
  // A negative angle is the same direction one turn further on.
  if (degrees < 0) degrees = std::fmod(degrees, 360.0) + 360.0;
  Sexagesimal s = Split(degrees / 15.0, 1000);
  char text[48];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%06.3f", s.units, s.minutes, s.seconds);
  return text;
}

std::string FormatDecSexagesimal(double degrees) {
  const bool south = degrees < 0;
  Sexagesimal s = Split(std::fabs(degrees), 100);
  char text[48];
  std::snprintf(text, sizeof text, "%c%02lld:%02lld:%05.2f", south ? '-' : '+', s.units, s.minutes,
                s.seconds);
  return text;
}

double ParseRaText(std::string text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string fields[3];
  for (int f = 0; f < 3; ++f) {
    if (f > 0) {
      while (i < text.size() && !IsDigit(text[i])) ++i;
      if (i >= text.size()) throw TextArgumentError("RA text ends before its seconds: " + text);
    }
    size_t start = i;
    while (i < text.size() && (IsDigit(text[i]) || (f == 2 && text[i] == '.'))) ++i;
    fields[f] = text.substr(start, std::min<size_t>(i - start, 9));
  }
  // In double precision: a single-precision sum is off by up to 0.06" of
  // right ascension, so a centre read back from its own text moved a little
  // at every round through the texts (extractions, lookups).
  const double hours = LeadingDecimal(fields[0]);
  const double minutes = LeadingDecimal(fields[1]);
  const double seconds = LeadingDecimal(fields[2]);
  return (minutes / 60.0 + hours + seconds / 3600.0) * 15.0;
}

double ParseDecText(std::string text) {
  long pos = 0;
  const long n = static_cast<long>(text.size());
  while (pos < n && text[pos] == ' ') ++pos;
  double sign = 1;
  if (pos < n && text[pos] == '-') {
    sign = -1;
    ++pos;
  }
  if (pos < n && text[pos] == '+') ++pos;
  auto find = [&](long from) -> long {
    if (from < 0) from = 0;
    size_t found = text.find(':', static_cast<size_t>(from));
    return found == std::string::npos ? -1 : static_cast<long>(found);
  };
  long first = find(pos);
  std::string degrees = first < 0 ? "" : Substring(text, pos, first - pos);
  long second = find(first + 1);
  std::string minutes = second < 0 ? "" : Substring(text, first + 1, second - first - 1);
  if (first < 0) minutes.clear();
  std::string seconds = Substring(text, second + 1, 5);
  const double d = std::fabs(LeadingDecimal(degrees));
  const double m = std::fabs(LeadingDecimal(minutes) / 60.0);
  const double s = std::fabs(LeadingDecimal(seconds) / 3600.0);
  return sign * (d + m + s);
}

namespace {

struct FixedColumnParts {
  double sign, degrees, minutes, seconds;
};

FixedColumnParts SplitFixedColumns(const std::string& text) {
  long pos = 0;
  const long n = static_cast<long>(text.size());
  while (pos < n && text[pos] == ' ') ++pos;
  FixedColumnParts parts{1, 0, 0, 0};
  if (pos < n && text[pos] == '-') {
    parts.sign = -1;
    ++pos;
  }
  if (pos < n && text[pos] == '+') ++pos;
  parts.degrees = std::fabs(LeadingDecimal(Substring(text, pos, 2)));
  parts.minutes = std::fabs(LeadingDecimal(Substring(text, pos + 3, 2)));
  parts.seconds = std::fabs(LeadingDecimal(Substring(text, pos + 6, 5)));
  return parts;
}

}  // namespace

double ParseDecFixedColumns(std::string text) {
  const FixedColumnParts p = SplitFixedColumns(text);
  return p.sign * (p.degrees + p.minutes / 60.0 + p.seconds / 3600.0);
}

double ParseDecFixedColumnsEphemeris(std::string text) { return ParseDecFixedColumns(text); }

std::string CompactRaText(std::string text) {
  std::string result;
  for (char c : text) {
    if (c != ':' && c != '.') result.push_back(c);
  }
  return result;
}

std::string CompactDecText(std::string text) {
  return Substring(text, 0, 3) + Substring(text, 4, 2) + Substring(text, 7, 2) +
         Substring(text, 10, 2);
}

std::string CompactDateText(std::string text) {
  std::string result;
  for (char c : text) {
    if (c != '-') result.push_back(c);
  }
  return result;
}

std::string KeepDigitsAndDots(std::string text) {
  std::string result;
  for (char c : text) {
    if (IsDigit(c) || c == '.') result.push_back(c);
  }
  return result;
}

bool MatchDigitMask(std::string mask, std::string text) {
  if (mask.size() != text.size()) return false;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == '#' ? !IsDigit(text[i]) : text[i] != mask[i]) return false;
  }
  return true;
}

bool ValidateDateText(std::string date) {
  if (date.size() != 10) {
    ShowInvalid("Date format error  (aaaa-mm-gg)  ");
    return false;
  }
  long year = LeadingInteger(date.substr(0, 4));
  long month = LeadingInteger(date.substr(5, 2));
  long day = LeadingInteger(date.substr(8, 2));
  const char* error = nullptr;
  if (year < 1900) {
    error = "invalid Date ";
  } else if (month < 1 || month > 12) {
    error = "invalid Date";
  } else if (day < 1 || day > 31) {
    error = "invalid date";
  } else if (day == 31 && (month == 4 || month == 6 || month == 9 || month == 11)) {
    error = "invalid date";
  } else if (month == 2 && day >= 30) {
    error = "invalid date";
  } else if (month == 2 && day == 29 && year % 4 != 0) {
    error = "invalid date";
  }
  if (error) {
    ShowInvalid(error);
    return false;
  }
  return true;
}

bool ValidateTimeText(std::string time) {
  if (time.size() != 11) {
    ShowInvalid("Time format error (1) (hh:mm:ss.ss)  ");
    return false;
  }
  unsigned long hours = static_cast<unsigned long>(LeadingInteger(time.substr(0, 2)));
  unsigned long minutes = static_cast<unsigned long>(LeadingInteger(time.substr(3, 2)));
  double seconds = LeadingDecimal(time.substr(6, 6));
  if (hours > 23) {
    ShowInvalid("hours error ??");
    return false;
  }
  if (minutes > 59) {
    ShowInvalid("minuts error ??");
    return false;
  }
  // Seconds run from 00.00 to 59.99: every value the two decimals can hold.
  if (seconds < 0 || seconds >= 60.0) {
    ShowInvalid("seconds error ??");
    return false;
  }
  return true;
}

}  // namespace velmora::image
