#include "centroid/line_fields.h"

#include <charconv>

#include "centroid/columns.h"
#include "centroid/fit_models.h"
#include "centroid/run_state.h"

namespace velmora::spotwell {

LineFields ReadLineFields(const std::string& text) {
  LineFields f;
  f.measured_no_more = common::IsBlank(text, 71, 147) || IsRejected(text);
  f.star = IsStarLine(text);
  f.unmeasured = IsUnmeasured(text);
  auto x = ReadReal(text, 53, 61), y = ReadReal(text, 62, 70), flux = ReadReal(text, 71, 81);
  auto length = ReadReal(text, 82, 88), width = ReadReal(text, 89, 94);
  auto angle = ReadReal(text, 95, 102), peak = ReadReal(text, 103, 110);
  auto sky = ReadReal(text, 111, 118), r = ReadReal(text, 119, 123);
  f.readable = x && y && flux && length && width && angle && peak && sky && r;
  if (f.readable) {
    f.x = static_cast<float>(*x);
    f.y = static_cast<float>(*y);
    f.length = static_cast<float>(*length);
    f.width = static_cast<float>(*width);
    f.angle = static_cast<float>(*angle);
    f.peak = static_cast<float>(*peak);
    f.sky = static_cast<float>(*sky);
    f.r = static_cast<float>(*r);
  }
  f.sigma_x = static_cast<float>(ReadReal(text, 132, 139).value_or(0.0));
  f.sigma_y = static_cast<float>(ReadReal(text, 140, 147).value_or(0.0));
  return f;
}

const LineFields& FieldsOf(LineEntry& line) {
  if (line.fields_text != line.linetext) {
    line.fields = ReadLineFields(line.linetext);
    line.fields_text = line.linetext;
  }
  return line.fields;
}

std::optional<float> PutField(std::string& text, int first, int last, double value, int decimals) {
  char* const field = text.data() + (first - 1);
  const int width = last - first + 1;
  common::WriteReal(field, width, value, decimals);
  // What the read of the field gives: the digits after the blanks, with a
  // sign (as common::ParseReal takes them).
  const char* p = field;
  const char* const end = field + width;
  while (p < end && *p == ' ') ++p;
  if (p == end || *p == '*') return std::nullopt;
  const bool negative = *p == '-';
  if (negative) ++p;
  double number = 0;
  const auto [stop, error] = std::from_chars(p, end, number, std::chars_format::fixed);
  if (error != std::errc() || stop != end) return std::nullopt;
  return static_cast<float>(negative ? -number : number);
}

}  // namespace velmora::spotwell
