// The reader of object list files (".xy"): the parser, and the reading of a
// file as the desktop program and velmora-chain read it, with the refusal of
// a name that no MPC report can carry.
#include "fuzz/fuzz_input.h"
#include "image/object_list_file.h"
#include "image/object_list_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::string text = fuzz::AsText(data, size);
  image::ObjectListNameRefusal(image::ParseObjectList(text));
  fuzz::WriteSandboxFile("m1.xy", text);
  image::ReadObjectList("C:\\m1.xy");
  return 0;
}
