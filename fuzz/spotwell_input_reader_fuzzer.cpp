// Spotwell's input reader: a star match file or centroid result file (part
// 1), the object list beside it (part 2, absent when empty) and the setup
// that decides the apertures of the appended object lines (part 3, the
// built-in defaults when empty).
#include <filesystem>
#include <sstream>

#include "centroid/setup_input.h"
#include "centroid/spotwell.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::vector<std::string> parts = fuzz::SplitParts(fuzz::AsText(data, size), 3);
  fuzz::WriteSandboxFile("m1.shf", parts[0]);
  std::error_code ec;
  std::filesystem::remove(fuzz::Sandbox() / "m1.xy", ec);
  std::filesystem::remove(fuzz::Sandbox() / "CODE" / "centroid.setup", ec);
  if (!parts[1].empty()) fuzz::WriteSandboxFile("m1.xy", parts[1]);
  if (!parts[2].empty()) fuzz::WriteSandboxFile("CODE/centroid.setup", parts[2]);
  std::ostringstream err;
  try {
    spotwell::RunState state;
    state.settings = spotwell::ReadSetup(err);
    state.names = spotwell::DeriveFileNames("C:\\m1.shf");
    spotwell::ReadInputFile(state, err);
  } catch (const spotwell::Stop&) {
  }
  return 0;
}
