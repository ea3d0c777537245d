// Small text helpers of the catalogue code: printf-style formatting into a
// std::string for the fixed-column texts, character replacement, and the
// strict reading of a number field of a service's answer.
#pragma once

#include <optional>
#include <string>

namespace velmora::catalog {

inline constexpr double kDegreesPerRadian = 57.2957795130823;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// text with every character that occurs in `from` replaced by `to`.
std::string ReplaceChars(std::string text, const std::string& from, char to);

// The whole text (blanks around it allowed) as a finite number in the C
// library's form, exponents included; nothing when it is empty or holds
// anything else.
std::optional<double> StrictNumber(const std::string& text);

}  // namespace velmora::catalog
