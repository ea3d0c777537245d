// The observation's time in the record and in the header: the MPC dates of
// the middle of the exposure, and the header cards that a save rewrites
// when the date, start time or exposure were corrected after loading.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "image/coord_text.h"
#include "image/fits_cards.h"
#include "image/fits_image.h"
#include "image/mpc_text.h"

namespace velmora::image {
namespace {

std::string Printf(const char* format, auto... values) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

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

// Seconds from 1970-01-01T00:00 of a date "yyyy-mm-dd" and a time
// "hh:mm:ss.ss"; nothing for texts of another form.
std::optional<double> Instant(const std::string& date, const std::string& time) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-' ||
      !Digits(date, {0, 1, 2, 3, 5, 6, 8, 9}))
    return std::nullopt;
  if (time.size() < 8 || time[2] != ':' || time[5] != ':' || !Digits(time, {0, 1, 3, 4, 6, 7}))
    return std::nullopt;
  const long long days = DaysFromCivil(std::stoi(date.substr(0, 4)), std::stoi(date.substr(5, 2)),
                                       std::stoi(date.substr(8, 2)));
  return static_cast<double>(days) * 86400 + std::stoi(time.substr(0, 2)) * 3600.0 +
         std::stoi(time.substr(3, 2)) * 60.0 + LeadingDecimal(time.substr(6));
}

// "yyyy-mm-ddThh:mm:ss.sss" of an instant, to the millisecond.
std::string IsoText(double instant) {
  const long long ms = std::llround(instant * 1000);
  const long long dayMs = 86400000LL;
  const long long days = (ms >= 0 ? ms : ms - dayMs + 1) / dayMs;
  const long long inDay = ms - days * dayMs;
  int year, month, day;
  CivilFromDays(days, year, month, day);
  return Printf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", year, month, day,
                static_cast<int>(inDay / 3600000), static_cast<int>(inDay / 60000 % 60),
                static_cast<int>(inDay / 1000 % 60), static_cast<int>(inDay % 1000));
}

constexpr double kMjdEpochSeconds = -40587.0 * 86400;  // 1858-11-17T00:00 from 1970

// Replaces the card of `keyword`, when the header has one.
void ReplaceIfPresent(std::string& header, const char* keyword, const std::string& card) {
  const std::size_t at = fits::FindKeyword(header, keyword);
  if (at != std::string::npos) fits::PutCard(header, at, card);
}

std::string CommentOf(const std::string& header, const char* keyword) {
  const std::size_t at = fits::FindKeyword(header, keyword);
  return at == std::string::npos ? "" : fits::CardComment(std::string(header, at, fits::kCardSize));
}

}  // namespace

void FitsImage::UpdateMpcDates() {
  char exposure1[64], exposure2[64];
  std::snprintf(exposure1, sizeof exposure1, "%08.2f", exposure);
  std::snprintf(exposure2, sizeof exposure2, "%08.2f", exposure + 60);
  try {
    mpcDate = FormatMpcMidExposureDate(dateObs, timeObs, exposure1);
    mpcDateLater = FormatMpcMidExposureDate(dateObs, timeObs, exposure2);
  } catch (const TextArgumentError&) {
    // A date or time too short to read: no MPC date.
    mpcDate.clear();
    mpcDateLater.clear();
  }
}

void FitsImage::TakeObservationTimeAsInHeader() {
  headerDateObs = dateObs;
  headerTimeObs = timeObs;
  headerExposure = exposure;
}

bool FitsImage::WriteObservationCards(std::string& header) const {
  if (dateObs == headerDateObs && timeObs == headerTimeObs && exposure == headerExposure) {
    return false;
  }
  const std::optional<double> start = Instant(dateObs, timeObs);
  if (start) {
    // The start of the exposure, as DATE-OBS means it; a comment that named
    // the middle would make a reader move it once more.
    std::string comment = CommentOf(header, "DATE-OBS");
    if (comment.empty() || comment.find("Mid") != std::string::npos) {
      comment = "start of exposure (UT)";
    }
    fits::PutCard(header, fits::FindKeyword(header, "DATE-OBS"),
                  fits::StringCard("DATE-OBS", dateObs + "T" + timeObs, comment));
    for (const char* keyword : {"TIME-OBS", "UTIME", "UTC-OBS", "SYS-UT", "UT"}) {
      ReplaceIfPresent(header, keyword,
                       fits::StringCard(keyword, timeObs, CommentOf(header, keyword)));
    }
    ReplaceIfPresent(
        header, "SHUTOPEN",
        fits::StringCard("SHUTOPEN", dateObs + " " + timeObs, CommentOf(header, "SHUTOPEN")));
    const std::size_t shutter = fits::FindCard(header, "HIERARCH FPA.SHUTOUTC =");
    if (shutter != std::string::npos) {
      fits::PutCard(header, shutter, "HIERARCH FPA.SHUTOUTC = '" + dateObs + "T" + timeObs + "'");
    }
    const double middle = *start + exposure / 2;
    ReplaceIfPresent(header, "DATE-AVG",
                     fits::StringCard("DATE-AVG", IsoText(middle), CommentOf(header, "DATE-AVG")));
    ReplaceIfPresent(header, "MJD-OBS",
                     fits::RealCard("MJD-OBS", (*start - kMjdEpochSeconds) / 86400,
                                    CommentOf(header, "MJD-OBS")));
    ReplaceIfPresent(header, "MJD-AVG",
                     fits::RealCard("MJD-AVG", (middle - kMjdEpochSeconds) / 86400,
                                    CommentOf(header, "MJD-AVG")));
  }
  bool exposureCard = false;
  for (const char* keyword : {"EXPTIME", "EXPOSURE", "TEXPTIME"}) {
    const std::size_t at = fits::FindKeyword(header, keyword);
    if (at == std::string::npos) continue;
    exposureCard = true;
    const std::string card(header, at, fits::kCardSize);
    if (fits::CardNumber(card) != exposure) {
      fits::PutCard(header, at, fits::RealCard(keyword, exposure, fits::CardComment(card)));
    }
  }
  if (!exposureCard) {
    fits::InsertCardBeforeEnd(header, fits::RealCard("EXPTIME", exposure, "exposure (s)"));
  }
  return true;
}

}  // namespace velmora::image
