// The date of an MPC report line: the middle of the exposure, as the plate
// reduction writes it from the EXPOSURE line (columns 16-32, "yyyy mm
// dd.dddddd"), and the years a report takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::common {

// The first and last years of an MPC report line's date: the MPC's dates
// begin with the century letter I (1800), and the date columns hold four
// digits of the year.
inline constexpr std::int32_t kFirstReportYear = 1800;
inline constexpr std::int32_t kLastReportYear = 9999;

// The mid-exposure date brought to 6 decimals of the day, a day past the end
// of its month rolled into the next month (and year). A month outside 1..12
// is left as it is.
struct ObservationDate {
  std::int32_t year = 0, month = 0;
  double day = 0;
};
ObservationDate NormalizeDate(std::int32_t year, std::int32_t month, double day);

// The day of the month of the middle of an exposure that starts on `day`
// at hours:minutes:seconds and lasts `exposure` seconds.
double MiddleOfExposureDay(std::int32_t day, std::int32_t hours, std::int32_t minutes,
                           double seconds, double exposure);

// "yyyy mm dd.dddddd": columns 16-32 of a report line.
std::string ReportDateText(const ObservationDate& date);

// The report date of the observation an EXPOSURE line states (see
// exposure_line.h); nothing when the line does not read as one.
std::optional<std::string> ReportDateOfExposureLine(std::string_view line);

}  // namespace velmora::common
