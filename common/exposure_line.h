// The EXPOSURE line of a star match file (a catalogue star list's
// "Exposure" line, copied): the observation's date, start time and
// exposure, which the plate reduction dates every report line from. Read
// by columns as the reduction reads it (counted from 1):
//   1-12  "EXPOSURE" in any letter case, then blanks
//   15-18 year, 20-21 month, 23-24 day, 26-27 hour, 29-30 minute
//   32-   seconds, up to the blank after them
//   then, after blanks, the exposure in seconds up to the next blank
// The catalogue list writes "Exposure      yyyy-mm-dd hh:mm:ss.ss  eee.e".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::common {

// True for a line the reduction dates the report from.
bool IsExposureLine(std::string_view line);

// Where the start time's seconds and the exposure lie: each runs from its
// first column to the blank after its number; no exposure when
// exposureFirst > exposureLast.
struct ExposureLineColumns {
  int secondsFirst = 32, secondsLast = 32, exposureFirst = 1, exposureLast = 0;
};
ExposureLineColumns ExposureLineColumnsOf(std::string_view line);

// What an EXPOSURE line says, and how many decimals its seconds and its
// exposure were written with.
struct ExposureLineValues {
  std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double seconds = 0, exposure = 0;
  int secondsDecimals = 0, exposureDecimals = 0;
};
// Nothing when a field is no number, or the date and time name no moment
// of a day (month 13, hour 24 ...).
std::optional<ExposureLineValues> ReadExposureLine(std::string_view line);

}  // namespace velmora::common
