// The reader of object list files (".xy").
#include "fuzz/fuzz_input.h"
#include "image/object_list_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmora::image::ParseObjectList(velmora::fuzz::AsText(data, size));
  return 0;
}
