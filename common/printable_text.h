// Text read from an input file, made safe to show. A file may hold any
// byte; written out as it is, an escape sequence in a name would move the
// cursor, retitle the window or rewrite what the user reads, and a byte of
// another encoding shows as something else on every terminal and in every
// window. Every message shows input text through PrintableText, by the one
// rule of the whole system: every byte outside printable ASCII (below 32,
// 127 and above) is written as "\xHH", two capital hex digits. The console
// programs apply the same rule to all they print (escaped_output.h).
#pragma once

#include <string>
#include <string_view>

namespace velmora::common {

// The text with every byte outside printable ASCII written as "\xHH".
std::string PrintableText(std::string_view text);

// The same for a text of several lines: each line made printable, the line
// feeds between them kept.
std::string PrintableLines(std::string_view text);

}  // namespace velmora::common
