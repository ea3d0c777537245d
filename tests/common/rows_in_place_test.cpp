#include "common/rows_in_place.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <vector>

#include "tests/common/threads_setting.h"

namespace velmora::common {
namespace {

using testing::ThreadsSetting;

// A filter every value of whose result depends on all nine values around
// it: a value read after a neighbour was written shows at once.
uint16_t Mixed(const uint16_t* up, const uint16_t* mid, const uint16_t* down, int x) {
  uint32_t h = 2166136261u;
  for (const uint16_t* row : {up, mid, down}) {
    for (int dx = -1; dx <= 1; ++dx) h = (h ^ row[x + dx]) * 16777619u;
  }
  return static_cast<uint16_t>(h);
}

TEST(RowsInPlace, TheResultOfAFilterIntoASecondPictureOnAnyNumberOfThreads) {
  constexpr int kWidth = 37, kHeight = 1100;
  std::mt19937 random(11);
  std::vector<uint16_t> picture(static_cast<size_t>(kWidth) * kHeight);
  for (uint16_t& v : picture) v = static_cast<uint16_t>(random());
  struct Rows {
    int first, end;
  };
  for (const char* threads : {"1", "2", "7", "16"}) {
    for (const Rows rows : {Rows{1, kHeight - 1}, Rows{5, 900}, Rows{1, 2}, Rows{64, 65}}) {
      SCOPED_TRACE(::testing::Message()
                   << threads << " threads, rows " << rows.first << " .. " << rows.end);
      ThreadsSetting setting(threads);
      // Out of place: columns 1 .. width - 2 of each row from the picture.
      std::vector<uint16_t> expected = picture;
      for (int y = rows.first; y < rows.end; ++y) {
        const uint16_t* mid = picture.data() + static_cast<size_t>(y) * kWidth;
        for (int x = 1; x < kWidth - 1; ++x) {
          expected[static_cast<size_t>(y) * kWidth + x] = Mixed(mid - kWidth, mid, mid + kWidth, x);
        }
      }
      std::vector<uint16_t> values = picture;
      std::atomic<int> bands{0};
      FilterRowsInPlace(values.data(), kWidth, rows.first, rows.end, [&] {
        ++bands;  // once a band, on the band's thread
        return [](const uint16_t* mid, uint16_t* out, int) {
          for (int x = 1; x < kWidth - 1; ++x) out[x] = Mixed(mid - kWidth, mid, mid + kWidth, x);
        };
      });
      EXPECT_GE(bands, 1);
      EXPECT_EQ(values, expected);
    }
  }
}

}  // namespace
}  // namespace velmora::common
