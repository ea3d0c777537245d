#include "common/large_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velmora::common {
namespace {

// Cleared buffers of every size and alignment read as zeros throughout, the
// bytes around them untouched, also after they are written and cleared
// again (the pages handed back come again as zero pages).
TEST(ClearLargeBuffer, EveryByteReadsZeroAndNothingAroundIsTouched) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{4095}, std::size_t{70000},
                                 std::size_t{3} << 20, (std::size_t{16} << 20) + 3}) {
    for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{4093}}) {
      SCOPED_TRACE("size " + std::to_string(size) + ", offset " + std::to_string(offset));
      std::vector<std::uint8_t> memory(size + offset + 1, 7);
      for (int round = 0; round < 2; ++round) {
        ClearLargeBuffer(memory.data() + offset, size);
        EXPECT_TRUE(std::all_of(memory.begin() + offset, memory.begin() + offset + size,
                                [](std::uint8_t b) { return b == 0; }));
        EXPECT_TRUE(std::all_of(memory.begin(), memory.begin() + offset,
                                [](std::uint8_t b) { return b == 7; }));
        EXPECT_EQ(memory.back(), 7);
        std::fill(memory.begin() + offset, memory.begin() + offset + size, 9);
      }
    }
  }
}

}  // namespace
}  // namespace velmora::common
