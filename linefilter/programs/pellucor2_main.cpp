// pellucor2: the line filter run on a result file before the plate reduction.
#include <iostream>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/escaped_output.h"
#include "linefilter/line_filter.h"

namespace {

const char kUsage[] =
    "usage: pellucor2 FILE\n"
    "Rewrites FILE without the lines that hold a '*' (fields that overflowed).\n"
    "Exit status 0, or 1 on a wrong number of arguments or a file it cannot\n"
    "open (it then waits for a key).\n";

}  // namespace

int main(int argc, char** argv) {
  const velmora::common::EscapedOutput escapedOut(std::cout), escapedErr(std::cerr);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (const auto answered =
          velmora::common::AnswerOptions(args, "pellucor2", kUsage, std::cout, std::cerr, 1)) {
    return *answered;
  }
  return velmora::linefilter::RunLineFilter(args, std::cin, std::cout, std::cerr);
}
