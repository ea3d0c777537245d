#include <iostream>
#include <string>
#include <vector>

#include "centroid/spotwell.h"
#include "common/command_line.h"
#include "common/escaped_output.h"

namespace {

const char kUsage[] =
    "usage: Spotwell INPUT\n"
    "  INPUT  the star match file (.shf) of an image, or its centroid result file\n"
    "         (.cnt), at most 80 characters, in the current folder\n"
    "Measures every star and object line of INPUT on the FITS image its first line\n"
    "names, with the settings of C:\\CODE\\Centroid.setup, and writes the result file\n"
    "(.cnt, or .ast from a .cnt) and its log. Exit status 0, or 1 on error.\n";

}  // namespace

int main(int argc, char** argv) {
  const velmora::common::EscapedOutput escapedOut(std::cout), escapedErr(std::cerr);
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (const auto answered =
          velmora::common::AnswerOptions(arguments, "Spotwell", kUsage, std::cout, std::cerr, 1)) {
    return *answered;
  }
  return velmora::spotwell::RunSpotwell(arguments, std::cout, std::cerr);
}
