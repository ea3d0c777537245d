#include "common/exposure_line.h"

#include <string>

#include "common/fixed_field.h"

namespace velmora::common {
namespace {

bool BlankAt(std::string_view line, int column) {
  return column > static_cast<int>(line.size()) || line[column - 1] == ' ';
}

// Digits after the decimal point of a field's number.
int Decimals(std::string_view line, int first, int last) {
  const std::string field = Columns(line, first, last);
  const std::size_t point = field.find('.');
  if (point == std::string::npos) return 0;
  int digits = 0;
  for (std::size_t i = point + 1; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    ++digits;
  }
  return digits;
}

}  // namespace

bool IsExposureLine(std::string_view line) {
  static constexpr std::string_view kWord = "EXPOSURE";
  for (int column = 1; column <= 12; ++column) {
    const char c = column > static_cast<int>(line.size()) ? ' ' : line[column - 1];
    const char want = column <= 8 ? kWord[column - 1] : ' ';
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper != want) return false;
  }
  return true;
}

ExposureLineColumns ExposureLineColumnsOf(std::string_view line) {
  const int width = static_cast<int>(line.size());
  ExposureLineColumns c;
  int column = 33;
  while (column <= width && !BlankAt(line, column)) ++column;
  c.secondsLast = column - 1;
  while (column <= width && BlankAt(line, column)) ++column;
  if (column > width) return c;
  c.exposureFirst = column;
  while (column <= width && !BlankAt(line, column)) ++column;
  c.exposureLast = column - 1;
  return c;
}

std::optional<ExposureLineValues> ReadExposureLine(std::string_view line) {
  const ExposureLineColumns columns = ExposureLineColumnsOf(line);
  const auto year = ReadInt(line, 15, 18), month = ReadInt(line, 20, 21),
             day = ReadInt(line, 23, 24), hour = ReadInt(line, 26, 27),
             minute = ReadInt(line, 29, 30);
  const auto seconds = ReadReal(line, columns.secondsFirst, columns.secondsLast);
  std::optional<double> exposure = 0.0;
  if (columns.exposureFirst <= columns.exposureLast) {
    exposure = ReadReal(line, columns.exposureFirst, columns.exposureLast);
  }
  if (!year || !month || !day || !hour || !minute || !seconds || !exposure) return std::nullopt;
  ExposureLineValues v;
  v.year = *year, v.month = *month, v.day = *day, v.hour = *hour, v.minute = *minute;
  v.seconds = *seconds;
  v.exposure = *exposure;
  if (v.year < 1 || v.month < 1 || v.month > 12 || v.day < 1 || v.day > 31 || v.hour < 0 ||
      v.hour > 23 || v.minute < 0 || v.minute > 59 || !(v.seconds >= 0 && v.seconds < 61)) {
    return std::nullopt;
  }
  v.secondsDecimals = Decimals(line, columns.secondsFirst, columns.secondsLast);
  if (columns.exposureFirst <= columns.exposureLast) {
    v.exposureDecimals = Decimals(line, columns.exposureFirst, columns.exposureLast);
  }
  return v;
}

}  // namespace velmora::common
