/*
 * Formats printf-style arguments into a std::string in two passes: one measures the length, the
 * other writes.
 */
#include "app/core/text_printf.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace velmora::app {

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up args, so the writing pass needs this copy.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  // An empty result or a formatting error (negative length) returns an empty string.
  if (length > 0) {
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
    text.assign(buffer.data(), static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}

}  // namespace velmora::app
