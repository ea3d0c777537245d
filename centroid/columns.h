// Short names for the shared fixed-column field codec, as the measurement
// code uses it on the 147-column line texts (columns from 1, inclusive).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/fixed_field.h"

namespace velmora::spotwell {

inline std::string cols(std::string_view text, int first, int last) {
  return common::Columns(text, first, last);
}

// Overwrites columns first..last with value, blank-padded or cut.
inline void put_cols(std::string& text, int first, int last, std::string_view value) {
  common::PutColumns(text, first, common::FitTo(value, static_cast<size_t>(last - first + 1)));
}

inline bool all_blank(std::string_view text) {
  return common::IsBlank(text, 1, static_cast<int>(text.size()));
}

// A number with blanks ignored (all blank reads as 0); nothing otherwise.
inline std::optional<double> read_number(std::string_view field) {
  return common::ParseReal(field);
}

inline std::optional<double> col_number(std::string_view text, int first, int last) {
  return common::ReadReal(text, first, last);
}

// w characters, d decimals, asterisks when it does not fit.
inline std::string fixed(double value, int w, int d) { return common::FormatReal(value, w, d); }
inline std::string fixed_int(long long value, int w) { return common::FormatInt(value, w); }

}  // namespace velmora::spotwell
