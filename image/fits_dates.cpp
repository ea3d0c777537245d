// Dates and times of FitsImage::LoadFits: the date and time values of the
// header cards, and the checks and the start of the exposure after them.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "image/coord_text.h"
#include "image/fits_cards.h"
#include "image/fits_image.h"
#include "image/fits_reader_detail.h"
#include "image/fits_wcs.h"
#include "image/mpc_text.h"
#include "image/observation_instant.h"
#include "platform/message_service.h"
#include "platform/progress.h"
#include "platform/win_file.h"

namespace velmora::image {
namespace {

using platform::ShowMessage;
using namespace detail;

// The longest exposure the reader accepts: one image is never a longer one,
// and the start of a mid-exposure time then lies at most a day back.
constexpr double kLongestExposureSeconds = 86400;

// A clock time of one day; a leap second may end a minute.
bool IsClockTime(long hours, long minutes, double seconds) {
  return hours >= 0 && hours <= 23 && minutes >= 0 && minutes <= 59 && seconds >= 0 && seconds < 61;
}

std::string ClockTimeText(long hours, long minutes, double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%02d:%02d:%06.3f", static_cast<int>(hours),
                static_cast<int>(minutes), seconds);
  return text;
}
// The old FITS date form "dd/mm/yy", which the standard reads as 19yy, as
// "19yy-mm-dd"; nothing for any other text.
std::optional<std::string> OldFormDate(const std::string& text) {
  if (text.size() < 8 || text[2] != '/' || text[5] != '/') return std::nullopt;
  for (std::size_t i : {0, 1, 3, 4, 6, 7}) {
    if (!IsDigit(text[i])) return std::nullopt;
  }
  if (text.size() > 8 && IsDigit(text[8])) return std::nullopt;
  return "19" + text.substr(6, 2) + "-" + text.substr(3, 2) + "-" + text.substr(0, 2);
}

// "yyyy-mm-dd" naming a day of the calendar (month 13 or 31 April do not).
bool IsCalendarDate(const std::string& date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!IsDigit(date[i])) return false;
  }
  const int year = std::stoi(date.substr(0, 4));
  const int month = std::stoi(date.substr(5, 2));
  const int day = std::stoi(date.substr(8, 2));
  return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

struct TimeParts {
  int hours = 0, minutes = 0;
  double seconds = 0;
};

TimeParts ReadTimeParts(const std::string& text) {
  TimeParts p;
  p.hours = static_cast<int>(LeadingInteger(Sub(text, 0, 2)));
  p.minutes = static_cast<int>(LeadingInteger(Sub(text, 3, 2)));
  p.seconds = LeadingDecimal(Sub(text, 6));
  return p;
}

}  // namespace

namespace detail {

// A time text of decimal hours, for a UT card without ':'; nothing for a
// value that is not an hour of one day.
std::optional<std::string> DecimalHoursText(double hours) {
  if (!(hours >= 0 && hours < 24)) return std::nullopt;
  long long ms = std::min(std::llround(hours * 3600000.0), 24LL * 3600000 - 1);
  return ClockTimeText(static_cast<long>(ms / 3600000), static_cast<long>(ms / 60000 % 60),
                       static_cast<double>(ms % 60000) / 1000.0);
}

// The date one day before year-month-day.
void PreviousDay(int& year, int& month, int& day) {
  if (day > 1) {
    --day;
    return;
  }
  if (month == 1) {
    --year;
    month = 12;
    day = 31;
    return;
  }
  --month;
  day = DaysInMonth(year, month);
}

}  // namespace detail

bool NormalizeTimeKeyword(const std::string& text, std::string& out) {
  std::size_t i = 0;
  auto run = [&](bool allowDot) {
    std::string digits;
    while (i < text.size() && digits.size() < 15 &&
           (IsDigit(text[i]) || (allowDot && text[i] == '.'))) {
      digits.push_back(text[i++]);
    }
    return digits;
  };
  while (i < text.size() && !IsDigit(text[i])) ++i;
  const long hours = LeadingInteger(run(false));
  if (i < text.size()) ++i;
  const long minutes = LeadingInteger(run(false));
  if (i < text.size()) ++i;
  const double seconds = LeadingDecimal(run(true));
  if (!IsClockTime(hours, minutes, seconds)) return false;
  out = ClockTimeText(hours, minutes, static_cast<float>(seconds));
  return true;
}

bool FitsImage::ParseFitsDateValue(const std::string& value) {
  std::size_t i = 0;
  if (!value.empty() && AtOrBelowZero(value[0])) {
    while (i < value.size() && i < 20 && AtOrBelowZero(value[i])) ++i;
    if (i > 11) return false;
  }
  std::string date = OldFormDate(Sub(value, i)).value_or(Sub(value, i, 10));
  std::replace(date.begin(), date.end(), '/', '-');
  // A date that is no day of the calendar is no date: the load warns of it
  // as of a missing one.
  if (!IsCalendarDate(date)) return false;
  lastParsedDate = date;
  return true;
}

bool FitsImage::ParseFitsTimeValue(const std::string& value) {
  std::size_t i = 0;
  while (i < value.size() && AtOrBelowZero(value[i])) ++i;
  auto run = [&](auto accept) {
    std::string chars;
    while (i < value.size() && chars.size() < 79 && accept(value[i])) chars.push_back(value[i++]);
    return chars;
  };
  std::string h = run(IsDigit);
  if (i < value.size()) ++i;
  std::string m = run(IsDigit);
  if (i < value.size()) ++i;
  std::string s = run([](char c) { return c >= '.' && c <= '9'; });
  const long hours = LeadingInteger(h), minutes = LeadingInteger(m);
  const double seconds = LeadingDecimal(s);
  if (!IsClockTime(hours, minutes, seconds)) return false;
  lastParsedTime = ClockTimeText(hours, minutes, static_cast<float>(seconds));
  return true;
}

std::optional<double> FitsImage::ExposureFromDateEnd(const detail::FitsLoadState& state) const {
  // The start is the one DATE-OBS or DATE-BEG states (with the time cards),
  // never DATE's or a middle's.
  if (!state.endOfExposure || !state.startDateSeen || state.midSeen || dateFromFileDate ||
      !headerStatesDate || !headerStatesTime) {
    return std::nullopt;
  }
  const std::string& end = *state.endOfExposure;
  if (end.size() < 19 || end[10] != 'T') return std::nullopt;
  const std::optional<double> endInstant = ObservationInstant(end.substr(0, 10), end.substr(11));
  const std::optional<double> startInstant = ObservationInstant(dateObs, timeObs);
  if (!endInstant || !startInstant) return std::nullopt;
  // To the millisecond the start is kept to.
  return std::round((*endInstant - *startInstant) * 1000) / 1000;
}

// Date and time: warnings for missing or disagreeing cards, and the start of
// an exposure whose card gives its middle.
void FitsImage::CheckDateAndTime(const detail::FitsLoadState& state) {
  // Date and time checks.
  headerStatesTime = headerStatesDate = true;
  if (timeObs == "00:00:00.000" && lastParsedTime.empty()) {
    lastParsedTime = "00:00:00.000";
    headerStatesTime = false;
    ShowMessage(" Warning !!  TIME error  ");
  }
  if (dateObs == "0000-00-00" && lastParsedDate.empty()) {
    dateObs = lastParsedDate = "2000-01-01";
    headerStatesDate = false;
    ShowMessage(" Warning !!  DATE error  ");
  }
  if (const std::string caveat = FileDateCaveat(); !caveat.empty()) {
    ShowMessage(" Warning !!  " + caveat + "  ");
  }
  if (!state.startConflict.empty()) {
    ShowMessage(" Warning !!  the start time cards disagree (" + state.startConflict +
                "): the start of the exposure is not known  ");
    headerStatesTime = false;
  }
  if (timeObs == "00:00:00.000") timeObs = lastParsedTime;
  if (dateObs == "0000-00-00") dateObs = lastParsedDate;
  {
    TimeParts a = ReadTimeParts(timeObs), b = ReadTimeParts(lastParsedTime);
    double ta = a.hours * 3600.0 + a.minutes * 60.0 + a.seconds;
    double tb = b.hours * 3600.0 + b.minutes * 60.0 + b.seconds;
    if (std::fabs(ta - tb) > 1.0) ShowMessage(kTimeConflict);
    if (dateObs != lastParsedDate) ShowMessage(" Warning !! possible conflict to date keyword  ");
  }

  headerStatesExposure = state.exposureSeen && state.exposureConflict.empty();
  exposureFromDateEnd = false;
  if (!state.exposureConflict.empty()) {
    ShowMessage(" Warning !!  the exposure cards disagree (" + state.exposureConflict +
                "): the exposure is not known  ");
  } else if (!state.exposureSeen) {
    if (const std::optional<double> span = ExposureFromDateEnd(state)) {
      exposure = *span;
      headerStatesExposure = exposureFromDateEnd = true;
    }
  }
  if (!(exposure >= 0 && exposure <= kLongestExposureSeconds)) {
    ShowMessage(" Warning !!  EXPOSURE error  ");
    exposure = 0;
    headerStatesExposure = exposureFromDateEnd = false;
  }
  if (state.midSeen && exposure > 0) {
    double h = exposure / 3600 * 15 * 0.5;
    double s = 0;
    try {
      s = ParseRaText(timeObs) - h;
    } catch (const TextArgumentError&) {
      s = -h;
    }
    int year = static_cast<int>(LeadingInteger(Sub(dateObs, 0)));
    int month = static_cast<int>(LeadingInteger(Sub(dateObs, 5)));
    int day = static_cast<int>(LeadingInteger(Sub(dateObs, 8)));
    // Half an exposure of at most a day reaches back at most one day.
    if (s < 0) {
      s += 360;
      PreviousDay(year, month, day);
    }
    char date[48];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);
    dateObs = date;
    timeObs = FormatRaSexagesimal(s);
  }
  timeObs = timeObs.substr(0, 11);
}

}  // namespace velmora::image
