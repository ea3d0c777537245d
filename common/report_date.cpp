#include "common/report_date.h"

#include <cmath>

#include "common/exposure_line.h"
#include "common/fixed_field.h"

namespace velmora::common {
namespace {

bool IsLeapYear(std::int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(std::int32_t year, std::int32_t month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

ObservationDate NormalizeDate(std::int32_t year, std::int32_t month, double day) {
  ObservationDate d{year, month, std::round(day * 1e6) / 1e6};
  if (month < 1 || month > 12) return d;
  // Work in whole millionths of a day so that the written day never shows
  // the day after the month's last one.
  long long micro = std::llround(day * 1e6);
  while (micro >= (DaysInMonth(d.year, d.month) + 1) * 1000000LL) {
    micro -= DaysInMonth(d.year, d.month) * 1000000LL;
    if (++d.month > 12) {
      d.month = 1;
      ++d.year;
    }
  }
  d.day = static_cast<double>(micro) / 1e6;
  return d;
}

double MiddleOfExposureDay(std::int32_t day, std::int32_t hours, std::int32_t minutes,
                           double seconds, double exposure) {
  return day + hours / 24.0 + minutes / 1440.0 + seconds / 86400.0 + exposure / 172800.0;
}

std::string ReportDateText(const ObservationDate& date) {
  std::string day = FormatReal(date.day, 9, 6);
  if (day[0] == ' ') day[0] = '0';
  return FormatInt(date.year, 4) + " " + FormatInt(date.month, 2, 2) + " " + day;
}

std::optional<std::string> ReportDateOfExposureLine(std::string_view line) {
  const std::optional<ExposureLineValues> v = ReadExposureLine(line);
  if (!v) return std::nullopt;
  return ReportDateText(NormalizeDate(
      v->year, v->month, MiddleOfExposureDay(v->day, v->hour, v->minute, v->seconds, v->exposure)));
}

}  // namespace velmora::common
