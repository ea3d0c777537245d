#include "mpc_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velmora::image {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsLetter(char c) { return IsUpper(c) || IsLower(c); }

// The packed scheme's letters for 10 to 61: 'A'-'Z' then 'a'-'z'.
char LetterFor(int value) {
  return value < 36 ? static_cast<char>('A' + value - 10) : static_cast<char>('a' + value - 36);
}
int LetterValue(char c) { return IsUpper(c) ? c - 'A' + 10 : c - 'a' + 36; }

// Value of the digits of a field; a character that is not a digit reads as 0.
double FieldValue(const std::string& field) {
  double value = 0;
  for (char c : field) value = value * 10 + (IsDigit(c) ? c - '0' : 0);
  return value;
}

// Characters [start, start+count) of text; the caller has checked the length.
std::string Field(const std::string& text, size_t start, size_t count) {
  if (start >= text.size()) return "";
  return text.substr(start, count);
}

std::string Format(const char* format, auto... values) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

// A designation the packed scheme has no form for would reach the report
// as a text wider than its columns: it is refused with the reason.
[[noreturn]] void RefuseDesignation(const std::string& name, const char* why) {
  throw TextArgumentError("\"" + name +
                          "\" does not fit the designation columns of the MPC report: " + why);
}

}  // namespace

int DaysInMonth(int year, int month) {
  switch (month) {
    case 2:
      return year % 4 == 0 ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    default:
      return 31;
  }
}

std::string FormatMpcDesignationFields(std::string name) {
  if (name.empty()) return name;
  std::string s = name.substr(std::min(name.find_first_not_of(' '), name.size()));
  std::string p;
  std::copy_if(s.begin(), s.end(), std::back_inserter(p), [](char c) { return c != ' '; });
  if (p.empty()) return s;
  const long digits = std::count_if(p.begin(), p.end(), IsDigit);

  // A number: packed below 100000 as five digits, above with a letter for
  // the ten-thousands.
  if (digits == static_cast<long>(p.size())) {
    // Compared before any conversion, so no length of digits can overflow.
    const double value = FieldValue(p);
    if (value >= 620000) RefuseDesignation(name, "numbers go up to 619999");
    float n = static_cast<float>(value);
    if (n < 100000) return Format("%05.0f", n);
    int k = static_cast<int>(n / 10000);
    return LetterFor(k) + Format("%04.0f", std::fmod(n, 10000.0f));
  }
  if (p.size() < 5) {
    throw TextArgumentError("MPC designation too short: \"" + name + "\"");
  }

  // A typed provisional designation "2019 AB12": packed.
  if (p.size() >= 6 && std::all_of(p.begin(), p.begin() + 4, IsDigit) && IsLetter(p[4]) &&
      IsLetter(p[5])) {
    int year = static_cast<int>(FieldValue(p.substr(0, 4)));
    // The scheme has century letters for 1800 to 2999 only.
    if (year < 1800 || year > 2999) RefuseDesignation(name, "years go from 1800 to 2999");
    char century = year < 1900 ? 'I' : year < 2000 ? 'J' : 'K';
    int ofCentury = year - (year < 1900 ? 1800 : year < 2000 ? 1900 : 2000);
    double cycle = LeadingDecimal(p.substr(6));
    std::string cycleText;
    if (cycle < 100) {
      cycleText = Format("%02.0f", cycle);
    } else {
      if (!(cycle < 620)) RefuseDesignation(name, "cycle counts go up to 619");
      int k = static_cast<int>(cycle / 10);
      cycleText = LetterFor(k) + Format("%01.0f", std::fmod(cycle, 10.0));
    }
    return Format("     %c%02d%c%s%c", century, ofCentury, p[4], cycleText.c_str(), p[5]);
  }

  // A packed number "C3456": unpacked. The digits are taken without blanks,
  // so a trailing blank does not shift them.
  if (p.size() == 5 && digits == 4 && IsLetter(s[0])) {
    double value = 10000.0 * LetterValue(s[0]) + FieldValue(p.substr(1));
    return Format("%6.0f", value);
  }

  // A packed provisional designation "K19A12B": unpacked.
  if (p.size() == 7 && (digits == 3 || digits == 4) && IsDigit(s[1]) && IsDigit(s[2]) &&
      IsDigit(s[5]) && (s[0] == 'I' || s[0] == 'J' || s[0] == 'K')) {
    int year = (s[0] == 'I'   ? 1800
                : s[0] == 'J' ? 1900
                              : 2000) +
               static_cast<int>(FieldValue(s.substr(1, 2)));
    int tens;
    if (IsDigit(s[4])) {
      tens = s[4] - '0';
    } else if (IsLetter(s[4])) {
      tens = LetterValue(s[4]);
    } else {
      return s;
    }
    int cycle = 10 * tens + (s[5] - '0');
    if (cycle == 0) return Format("     %4d %c%c", year, s[3], s[6]);
    return Format("     %4d %c%c%d", year, s[3], s[6], cycle);
  }
  return s;
}

std::string UnpackProvisionalDesignation(std::string name) {
  if (name.size() != 7 || !IsLetter(name[0])) return name;
  for (int i = 1; i <= 4; ++i) {
    if (IsLetter(name[i])) return name;
  }
  if (name[5] >= '1' && name[5] <= '9') return name;
  return name.substr(0, 1) + "/" + name.substr(1, 4) + " " + name.substr(5, 2);
}

std::string PackMinorPlanetNumber(std::string number) {
  if (number.size() != 6 || number[0] == '0' ||
      !std::all_of(number.begin(), number.end(), IsDigit)) {
    return number;
  }
  int head = (number[0] - '0') * 10 + (number[1] - '0');
  // 620000 and above have no letter in the packed scheme: left as they are.
  if (head > 61) return number;
  return LetterFor(head) + number.substr(2);
}

std::string FormatMpcMidExposureDate(std::string date, std::string time, std::string exposure) {
  if (time.size() < 10 || date.size() < 9) {
    throw TextArgumentError("date or time text too short: \"" + date + "\" \"" + time + "\"");
  }
  double hours = std::min(FieldValue(Field(time, 0, 2)), 23.0);
  double minutes = std::min(FieldValue(Field(time, 3, 2)), 59.0);
  // Seconds keep their fraction up to the largest the time text can hold, so
  // that 59.80 s stays 59.80 s; only an impossible 60 or more is limited.
  double seconds = FieldValue(Field(time, 6, 2)) + FieldValue(Field(time, 9, 2)) / 100.0;
  seconds = std::min(seconds, 59.99) + 0.0002;

  int year = static_cast<int>(FieldValue(Field(date, 0, 4)));
  int month = static_cast<int>(std::min(FieldValue(Field(date, 5, 2)), 12.0));
  if (month == 0) month = 1;
  int day = static_cast<int>(std::min(FieldValue(Field(date, 8, 2)), 31.0));
  day = std::min(day, DaysInMonth(year, month));

  double f = (LeadingDecimal(exposure) * 0.5 / 3600 + hours + minutes / 60 + seconds / 3600) / 24;
  if (f > 1) {
    f -= 1;
    if (++day > DaysInMonth(year, month)) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
  return Format("%04d %02d %011.8f", year, month, day + f);
}

bool MpcDateFitsItsColumns(const std::string& mpcDate) {
  return mpcDate.size() == 19 && mpcDate[4] == ' ' && mpcDate[7] == ' ';
}

std::string MpcDateToIso(std::string mpcDate) {
  std::string result = mpcDate.substr(0, 10);
  std::replace(result.begin(), result.end(), ' ', '-');
  result += "T";
  double fraction = LeadingDecimal("0." + Field(mpcDate, 11, std::string::npos));
  double t = fraction * 24 * 3600;
  double hours = std::floor(t / 3600);
  double rest = t - hours * 3600;
  double minutes = std::floor(rest / 60);
  double seconds = std::floor(rest - minutes * 60);
  return result + Format("%02.0f:%02.0f:%02.0f", hours, minutes, seconds);
}

}  // namespace velmora::image
