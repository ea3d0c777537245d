// How often each of the 65,536 display values occurs among some values, and
// the values that occur, in ascending order: the histogram statistics and
// the sky measure work on these instead of on all 65,536 counters, so that
// their cost follows the values counted. A small frame costs little.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::image {

class DisplayValueCounts {
 public:
  struct Entry {
    uint16_t value;
    uint32_t count;
  };

  // expectedValues: about how many values the Add calls will count. From
  // kLaneThreshold on they are counted into four tables taken in turn,
  // which keeps neighbouring equal values (the sky of a large frame) from
  // waiting on one another's increments; the counts are the same.
  explicit DisplayValueCounts(std::size_t expectedValues);
  ~DisplayValueCounts();
  DisplayValueCounts(const DisplayValueCounts&) = delete;
  DisplayValueCounts& operator=(const DisplayValueCounts&) = delete;

  static constexpr std::size_t kLaneThreshold = std::size_t{1} << 20;

  // Counts values[0], values[stride], ... below values[count].
  void Add(const uint16_t* values, std::size_t count, std::size_t stride = 1);
  // The values that occur, ascending, with their counts; no Add after it.
  const std::vector<Entry>& Occurring();

 private:
  // A table of counters of the thread, kept from call to call and cleared
  // after use only where something was counted; a second counting at the
  // same time on the same thread takes another of the thread's tables.
  struct CounterTable;
  static CounterTable& FreeTableOfThisThread();
  CounterTable* table_ = nullptr;
  uint32_t* counts_ = nullptr;
  std::vector<uint32_t> lanes_;  // three more tables, large counts only
  std::vector<uint64_t> seen_;   // one bit per value counted (without lanes)
  std::vector<Entry> entries_;
  bool finished_ = false;
};

}  // namespace velmora::image
