// Gridfix1, Gridfix2 and Gridfix3: one source, the plate order chosen by
// the build (GRIDFIX_ORDER).
#include <iostream>
#include <string>
#include <vector>

#include "reduction/gridfix.h"

#ifndef GRIDFIX_ORDER
#error "GRIDFIX_ORDER must be 1, 2 or 3"
#endif

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  return velmora::reduction::RunGridfix(velmora::reduction::SettingsForOrder(GRIDFIX_ORDER), args,
                                        std::cin, std::cout, std::cerr);
}
