// Coordinate and date texts: the one set of text forms for right ascension,
// declination, dates and times used everywhere in the program.
//   RA text   "%02d:%02d:%06.3f" hours      12:30:00.000
//   DEC text  "%+03d:%02d:%05.2f" degrees   -00:30:00.00
//   date text yyyy-mm-dd, time text hh:mm:ss.ss
// Stateless free functions; text arguments are taken by value.
#pragma once

#include <stdexcept>
#include <string>

namespace velmora::image {

// A text operation that needs characters its argument does not have. The
// command that called it ends and shows the error; nothing is half-changed.
class TextArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

std::string FormatRaSexagesimal(double degrees);
std::string FormatDecSexagesimal(double degrees);

// Degrees, in double precision, so that a position read back from the text
// it was written as is that text's position exactly (no creep over rounds).
// Throws TextArgumentError when the text ends before its seconds field.
double ParseRaText(std::string text);
double ParseDecText(std::string text);
// Degrees in 2 characters, minutes 3 and seconds (5 characters) 6 after
// them, any separators. The ephemeris readers' name for the same reading.
double ParseDecFixedColumns(std::string text);
double ParseDecFixedColumnsEphemeris(std::string text);

std::string CompactRaText(std::string text);
std::string CompactDecText(std::string text);
std::string CompactDateText(std::string text);
std::string KeepDigitsAndDots(std::string text);

// '#' in the mask stands for any digit, every other character for itself.
bool MatchDigitMask(std::string mask, std::string text);

// Show their message and answer false when the text is not valid.
bool ValidateDateText(std::string date);
bool ValidateTimeText(std::string time);

// Decimal number at the start of text (after blanks): optional sign, digits,
// optional fraction. Stops at the first character that does not fit; 0 when
// nothing fits. Never reads exponents, "inf" or "nan".
double LeadingDecimal(const std::string& text);
// Integer at the start of text (after blanks), with optional sign; 0 when none.
long LeadingInteger(const std::string& text);

}  // namespace velmora::image
