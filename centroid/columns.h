// The shared fixed-column field codec as the measurement code uses it on the
// 147-column line texts (columns from 1, inclusive), with the two forms of
// its own that Spotwell needs.
#pragma once

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "common/fixed_field.h"

namespace velmora::spotwell {

using common::Columns;
using common::FormatInt;
using common::FormatReal;
using common::ParseReal;
using common::ReadReal;

// Overwrites columns first..last with value, blank-padded or cut.
inline void OverwriteColumns(std::string& text, int first, int last, std::string_view value) {
  common::PutColumns(text, first, common::FitTo(value, static_cast<size_t>(last - first + 1)));
}

// A number read from a file as the single-precision value the program keeps;
// nothing when it lies beyond the range of a float (or is not finite).
inline std::optional<float> ToSinglePrecision(double value) {
  if (!(std::fabs(value) <= std::numeric_limits<float>::max())) return std::nullopt;
  return static_cast<float>(value);
}

// A number with `decimals` decimals and no leading blanks, for messages;
// one too large for that (or not finite) in the exponent form, never the
// asterisks of an overflowed field.
inline std::string FormatForMessage(double value, int decimals) {
  const std::string field = FormatReal(value, 24, decimals);
  if (field.find('*') == std::string::npos) return field.substr(field.find_first_not_of(' '));
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", value);
  return text;
}

// A number of a console line in its `width` columns with `decimals`
// decimals, as the result records write it; one that does not fit them is
// written whole, in as many columns as it needs, not as asterisks: a
// reader of the console wants the value, no program reads it there.
inline std::string FormatForConsole(double value, int width, int decimals) {
  const std::string field = FormatReal(value, width, decimals);
  if (field.find('*') == std::string::npos) return field;
  return FormatForMessage(value, decimals);
}

// True when every character of text is a blank (or text is empty).
inline bool IsAllBlank(std::string_view text) {
  return common::IsBlank(text, 1, static_cast<int>(text.size()));
}

}  // namespace velmora::spotwell
