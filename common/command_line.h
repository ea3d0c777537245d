// How every console program of the suite answers an option. Their
// arguments are file names and report fields, none of which begins with
// '-' (the batch files refuse an image name that would), so an argument
// that does is an option: "--help" (or "-h") shows the usage and an option
// the program does not take shows it too; neither reads or writes a file.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::common {

// "-" followed by at least one character. A lone "-" is a value (the
// extractor's "no observation note").
bool IsOption(std::string_view argument);

// "--help" or "-h".
bool IsHelpOption(std::string_view argument);

// For a program whose arguments are all values: with a help option among
// the arguments, the usage on `out` and the status 0; with another option,
// "PROGRAM: unknown option X" and the usage on `err` and `unknownStatus`;
// nothing when no argument is an option.
std::optional<int> AnswerOptions(const std::vector<std::string>& arguments,
                                 std::string_view program, std::string_view usage,
                                 std::ostream& out, std::ostream& err, int unknownStatus);

// The same answer to the one option `option`, for a program that reads its
// own options first.
int AnswerOption(std::string_view option, std::string_view program, std::string_view usage,
                 std::ostream& out, std::ostream& err, int unknownStatus);

}  // namespace velmora::common
