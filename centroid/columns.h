// The shared fixed-column field codec as the measurement code uses it on the
// 147-column line texts (columns from 1, inclusive), with the two forms of
// its own that Spotwell needs.
#pragma once

#include <cmath>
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

// A number with `decimals` decimals and no leading blanks, for messages.
inline std::string FormatForMessage(double value, int decimals) {
  const std::string field = FormatReal(value, 24, decimals);
  return field.substr(field.find_first_not_of(' '));
}

// True when every character of text is a blank (or text is empty).
inline bool IsAllBlank(std::string_view text) {
  return common::IsBlank(text, 1, static_cast<int>(text.size()));
}

}  // namespace velmora::spotwell
