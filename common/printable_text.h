// Text read from an input file, made safe to show on a terminal. A file may
// hold any byte; written out as it is, an escape sequence in a name would
// move the cursor, retitle the window or rewrite what the user reads. Every
// program that echoes input text shows it through PrintableText.
#pragma once

#include <string>
#include <string_view>

namespace velmora::common {

// The text with every control byte (below 32 except the tab, and 127), every
// control character of the UTF-8 range U+0080-U+009F and every byte that is
// not part of a well-formed UTF-8 character written as "\xHH" (two capital
// hex digits per byte). Printable ASCII and well-formed UTF-8 pass unchanged.
std::string PrintableText(std::string_view text);

// The same for a text of several lines: each line made printable, the line
// feeds between them kept.
std::string PrintableLines(std::string_view text);

}  // namespace velmora::common
