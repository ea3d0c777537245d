// skygen FIELD_FILE OUTPUT_FOLDER
// Generates the synthetic night described by FIELD_FILE into OUTPUT_FOLDER.
#include <cstdio>
#include <exception>

#include "tools/skygen/field.h"
#include "tools/skygen/night.h"

// Reads the field description named by the first argument, generates the night into the folder
// named by the second and prints how many files were written. A wrong argument count exits with 2,
// any exception with 1, and FieldError messages are prefixed with the field file's path.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: skygen FIELD_FILE OUTPUT_FOLDER\n");
    return 2;
  }
  try {
    auto field = velmora::skygen::ReadFieldDescription(argv[1]);
    auto written = velmora::skygen::GenerateNight(field, argv[2]);
    std::printf("skygen: %zu files written to %s\n", written.size(), argv[2]);
    return 0;
  } catch (const velmora::skygen::FieldError& error) {
    std::fprintf(stderr, "skygen: %s: %s\n", argv[1], error.what());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "skygen: %s\n", error.what());
  }
  return 1;
}
