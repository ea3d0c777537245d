#include "common/mpc_name.h"

#include "common/printable_text.h"

namespace velmora::common {

bool IsMpcNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '~' || c == '_';
}

std::optional<std::string> MpcNameRefusal(std::string_view name, std::string_view what) {
  const char* const taken =
      ", which an MPC report cannot carry: an object name takes only the letters A-Z and a-z, "
      "the digits, blanks, '~' and '_'";
  // Blanks alone leave the designation columns empty: no report line
  // would say which object it measures.
  if (!name.empty() && name.find_first_not_of(' ') == std::string_view::npos) {
    return std::string(what) + " \"" + std::string(name) + "\" holds only blanks" + taken;
  }
  for (const char c : name) {
    if (IsMpcNameCharacter(c)) continue;
    const auto byte = static_cast<unsigned char>(c);
    const std::string shown = byte > 0x20 && byte < 0x7F ? "'" + std::string(1, c) + "'"
                                                         : "the byte " + PrintableText({&c, 1});
    return std::string(what) + " \"" + PrintableText(name) + "\" holds " + shown + taken;
  }
  // Blanks at the end leave the columns after the name blank, as they are.
  const std::size_t length = name.find_last_not_of(' ') + 1;
  if (length > kMpcDesignationColumns) {
    return std::string(what) + " \"" + std::string(name.substr(0, length)) + "\" has " +
           std::to_string(length) +
           " characters, which an MPC report cannot carry: its designation columns hold " +
           std::to_string(kMpcDesignationColumns) +
           " (blanks in front of a name count, blanks after it do not)";
  }
  return std::nullopt;
}

}  // namespace velmora::common
