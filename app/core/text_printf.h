// printf-style formatting into a std::string, for the fixed forms ("%6.3f",
// "%8.2f x %8.2f") in which the dialogs show their numbers.
#pragma once

#include <string>

namespace velmora::app {

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace velmora::app
