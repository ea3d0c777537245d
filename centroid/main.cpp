#include <iostream>
#include <string>
#include <vector>

#include "centroid/spotwell.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return velmora::spotwell::RunSpotwell(arguments, std::cout, std::cerr);
}
