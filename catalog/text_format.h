// printf-style formatting into a std::string, for the fixed-column texts.
#pragma once

#include <string>

namespace velmora::catalog {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace velmora::catalog
