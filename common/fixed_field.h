// Fixed-column number fields, read and written the way the console programs'
// records have always held them (star lists, star match files, centroid
// result records, MPC records).
//
// Columns are counted from 1 and ranges include both ends. A line shorter
// than a field reads as if padded with blanks.
//
// Reading: blanks anywhere in the field are ignored and an all-blank field
// reads as 0; what is left may be a sign, digits and (for reals) one decimal
// point. A number without a decimal point is a whole number: no digits are
// taken as implied decimals. Anything else (the asterisks of an overflowed
// field, letters, a second point, an exponent) is a decoding error.
//
// Writing: right-justified, rounded to the nearest, '-' before a negative
// value ('+' before a positive one when asked), "0" before the decimal point
// of a value below 1 in magnitude when there is room. A value that does not
// fit, or is not a finite number, becomes a field of asterisks, so that the
// line filter can recognise and drop the line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::common {

// Columns first..last of line as text, padded with blanks to their width.
std::string Columns(std::string_view line, int first, int last);

// True when columns first..last of line hold only blanks (or lie past its end).
bool IsBlank(std::string_view line, int first, int last);

// Decoding of one field's text (already cut out of its line).
std::optional<double> ParseReal(std::string_view field);
std::optional<std::int32_t> ParseInt(std::string_view field);

// Decoding of columns first..last of line.
std::optional<double> ReadReal(std::string_view line, int first, int last);
std::optional<std::int32_t> ReadInt(std::string_view line, int first, int last);

// A real in `width` characters with `decimals` decimals (a point is always
// written, also with 0 decimals). `plus` puts '+' before values >= 0.
std::string FormatReal(double value, int width, int decimals, bool plus = false);
// The same written into field[0 .. width) of a caller's buffer.
void WriteReal(char* field, int width, double value, int decimals, bool plus = false);

// An integer in `width` characters with at least `minDigits` digits (leading
// zeros), so FormatInt(5, 2, 2) is "05".
std::string FormatInt(long long value, int width, int minDigits = 1, bool plus = false);

// Replaces the columns from `first` on with text, extending line with blanks
// when it is shorter.
void PutColumns(std::string& line, int first, std::string_view text);

// Writes a number into columns first..last (width last - first + 1).
void PutReal(std::string& line, int first, int last, double value, int decimals);
void PutInt(std::string& line, int first, int last, long long value);

// line padded with blanks, or cut, to exactly n characters.
std::string FitTo(std::string_view line, std::size_t n);

// line without its trailing blanks.
std::string TrimRight(std::string_view line);

}  // namespace velmora::common
