// Gridfix1, Gridfix2 and Gridfix3: one source, the plate order chosen by
// the build (GRIDFIX_ORDER).
#include <iostream>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/escaped_output.h"
#include "reduction/gridfix.h"

#ifndef GRIDFIX_ORDER
#error "GRIDFIX_ORDER must be 1, 2 or 3"
#endif

namespace {

// Built at run time because the plate order is a build-time number, e.g. order 2 makes the text
// name "order 2".
std::string Usage(const std::string& program) {
  return "usage: " + program +
         " INPUT.ast\n"
         "  INPUT.ast  the centroid result file of an image, at most 80 characters\n"
         "Solves the plate with a polynomial of order " +
         std::to_string(GRIDFIX_ORDER) +
         " in x and y over the catalogue stars of INPUT.ast\n"
         "and writes the MPC observation file (.mpc) of its objects and the next result\n"
         "generation (.ast1, .ast2 ...). After each rejection pass that rejected stars it\n"
         "reads one answer line from standard input; a line beginning with x ends the\n"
         "passes. Exit status 0; for a plate it refuses 3 (too few standards to solve\n"
         "it), 4 (no valid solution), 5 (too few standards to check it), 6 (it and the\n"
         "robust plate disagree at the objects), 7 (its standards scatter far beyond\n"
         "their measurement errors) or 8 (the others put one standard far off it); 1 on\n"
         "any other error.\n";
}

}  // namespace

int main(int argc, char** argv) {
  // Unsynced C++ streams are faster; the program then reads answers only through std::cin and
  // writes only through cout and cerr.
  std::ios::sync_with_stdio(false);
  // Both objects live until main returns, so they span every write below, including RunGridfix's.
  const velmora::common::EscapedOutput escapedOut(std::cout), escapedErr(std::cerr);
  // Leaves out argv[0]; an empty vector means no arguments were given.
  std::vector<std::string> args(argv + 1, argv + argc);
  // Order 3 gives "Gridfix3", the name shown in the usage text and passed along with it.
  const std::string program = "Gridfix" + std::to_string(GRIDFIX_ORDER);
  // When it returns a value, the command line has been answered here and that value is the exit
  // status; otherwise the reduction runs.
  if (const auto answered =
          velmora::common::AnswerOptions(args, program, Usage(program), std::cout, std::cerr, 1)) {
    return *answered;
  }
  // The answer lines after each rejection pass are read from std::cin.
  return velmora::reduction::RunGridfix(velmora::reduction::SettingsForOrder(GRIDFIX_ORDER), args,
                                        std::cin, std::cout, std::cerr);
}
