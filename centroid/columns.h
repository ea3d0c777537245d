// Fixed-column access to the 147-column line texts: columns are counted
// from 1, inclusive, as the file formats state them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::spotwell {

// Columns first..last of text; missing columns read as blanks.
std::string cols(const std::string& text, int first, int last);

// Overwrites columns first..last with value (blank-padded or cut), growing
// the text with blanks when it is shorter.
void put_cols(std::string& text, int first, int last, std::string_view value);

bool all_blank(std::string_view text);

// A number from a fixed field with blanks ignored: an all-blank field is 0,
// anything that is not a number gives nothing.
std::optional<double> read_number(std::string_view field);

// Columns first..last read as a number (see read_number).
std::optional<double> col_number(const std::string& text, int first, int last);

// A number right-justified in w characters with d decimals, w asterisks
// when it does not fit.
std::string fixed(double value, int w, int d);
// An integer right-justified in w characters, w asterisks when too wide.
std::string fixed_int(long long value, int w);

}  // namespace velmora::spotwell
