#include "image/observation_instant.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "image/coord_text.h"

namespace velmora::image {
namespace {

// Days from 1970-01-01 of a date of the Gregorian calendar, and back.
long long DaysFromCivil(int year, int month, int day) {
  year -= month <= 2;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long yearOfEra = year - era * 400;
  const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(long long days, int& year, int& month, int& day) {
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long dayOfEra = days - era * 146097;
  const long long yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long mp = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2));
}

bool Digits(const std::string& text, std::initializer_list<int> at) {
  for (int i : at) {
    if (i >= static_cast<int>(text.size()) || text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

}  // namespace

double CivilInstant(int year, int month, int day, int hour, int minute, double seconds) {
  return static_cast<double>(DaysFromCivil(year, month, day)) * 86400 + hour * 3600.0 +
         minute * 60.0 + seconds;
}

std::optional<double> ObservationInstant(const std::string& date, const std::string& time) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-' ||
      !Digits(date, {0, 1, 2, 3, 5, 6, 8, 9}))
    return std::nullopt;
  if (time.size() < 8 || time[2] != ':' || time[5] != ':' || !Digits(time, {0, 1, 3, 4, 6, 7}))
    return std::nullopt;
  return CivilInstant(std::stoi(date.substr(0, 4)), std::stoi(date.substr(5, 2)),
                      std::stoi(date.substr(8, 2)), std::stoi(time.substr(0, 2)),
                      std::stoi(time.substr(3, 2)), LeadingDecimal(time.substr(6)));
}

std::string IsoInstantText(double instant) {
  const long long ms = std::llround(instant * 1000);
  const long long dayMs = 86400000LL;
  const long long days = (ms >= 0 ? ms : ms - dayMs + 1) / dayMs;
  const long long inDay = ms - days * dayMs;
  int year, month, day;
  CivilFromDays(days, year, month, day);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", year, month, day,
                static_cast<int>(inDay / 3600000), static_cast<int>(inDay / 60000 % 60),
                static_cast<int>(inDay / 1000 % 60), static_cast<int>(inDay % 1000));
  return text;
}

bool SaysMiddleOfExposure(const std::string& cardText) {
  // Programs write the word in every case; a time read as the start that
  // was the middle would date the report half an exposure late.
  const std::string word = "mid";
  return std::search(cardText.begin(), cardText.end(), word.begin(), word.end(),
                     [](char a, char b) {
                       return std::tolower(static_cast<unsigned char>(a)) == b;
                     }) != cardText.end();
}

}  // namespace velmora::image
