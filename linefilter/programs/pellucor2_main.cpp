// pellucor2: the line filter run on a result file before the plate reduction.
#include <iostream>
#include <string>
#include <vector>

#include "linefilter/line_filter.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return velmora::linefilter::RunLineFilter(args, std::cin, std::cout, std::cerr);
}
