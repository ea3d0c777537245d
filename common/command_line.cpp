#include "common/command_line.h"

#include "common/printable_text.h"

namespace velmora::common {

bool IsOption(std::string_view argument) { return argument.size() > 1 && argument[0] == '-'; }

bool IsHelpOption(std::string_view argument) { return argument == "--help" || argument == "-h"; }

int AnswerOption(std::string_view option, std::string_view program, std::string_view usage,
                 std::ostream& out, std::ostream& err, int unknownStatus) {
  if (IsHelpOption(option)) {
    out << usage << std::flush;
    return 0;
  }
  err << program << ": unknown option " << PrintableText(option) << "\n" << usage << std::flush;
  return unknownStatus;
}

std::optional<int> AnswerOptions(const std::vector<std::string>& arguments,
                                 std::string_view program, std::string_view usage,
                                 std::ostream& out, std::ostream& err, int unknownStatus) {
  const std::string* unknown = nullptr;
  for (const std::string& argument : arguments) {
    if (IsHelpOption(argument)) return AnswerOption(argument, program, usage, out, err, 0);
    if (!unknown && IsOption(argument)) unknown = &argument;
  }
  if (!unknown) return std::nullopt;
  return AnswerOption(*unknown, program, usage, out, err, unknownStatus);
}

}  // namespace velmora::common
