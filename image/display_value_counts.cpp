#include "image/display_value_counts.h"

#include <bit>
#include <memory>

namespace velmora::image {
namespace {

constexpr std::size_t kValues = 65536;

}  // namespace

// A thread's tables of counters, kept from one counting to the next and
// given back cleared (only where something was counted): a counting made
// while another runs on the same thread (the sky of each cell while the
// whole frame is counted) takes the next table instead of clearing 65,536
// counters of its own every time.
struct DisplayValueCounts::CounterTable {
  std::vector<uint32_t> counts = std::vector<uint32_t>(kValues, 0);
  bool inUse = false;
};

DisplayValueCounts::CounterTable& DisplayValueCounts::FreeTableOfThisThread() {
  thread_local std::vector<std::unique_ptr<CounterTable>> tables;
  for (const auto& table : tables) {
    if (!table->inUse) return *table;
  }
  tables.push_back(std::make_unique<CounterTable>());
  return *tables.back();
}

DisplayValueCounts::DisplayValueCounts(std::size_t expectedValues) {
  CounterTable& table = FreeTableOfThisThread();
  table.inUse = true;
  table_ = &table;
  counts_ = table.counts.data();
  if (expectedValues >= kLaneThreshold)
    lanes_.assign(3 * kValues, 0);
  else
    seen_.assign(kValues / 64, 0);
}

DisplayValueCounts::~DisplayValueCounts() {
  for (const Entry& entry : Occurring()) counts_[entry.value] = 0;
  table_->inUse = false;
}

void DisplayValueCounts::Add(const uint16_t* values, std::size_t count, std::size_t stride) {
  if (stride == 0) stride = 1;
  if (lanes_.empty()) {
    for (std::size_t i = 0; i < count; i += stride) {
      const uint16_t v = values[i];
      ++counts_[v];
      seen_[v >> 6] |= uint64_t{1} << (v & 63);
    }
    return;
  }
  uint32_t* const lane0 = counts_;
  uint32_t* const lane1 = lanes_.data();
  uint32_t* const lane2 = lane1 + kValues;
  uint32_t* const lane3 = lane2 + kValues;
  std::size_t i = 0;
  for (; count >= 4 * stride && i < count - 3 * stride; i += 4 * stride) {
    ++lane0[values[i]];
    ++lane1[values[i + stride]];
    ++lane2[values[i + 2 * stride]];
    ++lane3[values[i + 3 * stride]];
  }
  for (; i < count; i += stride) ++lane0[values[i]];
}

const std::vector<DisplayValueCounts::Entry>& DisplayValueCounts::Occurring() {
  if (finished_) return entries_;
  finished_ = true;
  if (!lanes_.empty()) {
    for (std::size_t v = 0; v < kValues; ++v) {
      counts_[v] += lanes_[v] + lanes_[kValues + v] + lanes_[2 * kValues + v];
      if (counts_[v] != 0) entries_.push_back({static_cast<uint16_t>(v), counts_[v]});
    }
    return entries_;
  }
  for (std::size_t word = 0; word < seen_.size(); ++word) {
    for (uint64_t bits = seen_[word]; bits != 0; bits &= bits - 1) {
      const auto v =
          static_cast<uint16_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
      entries_.push_back({v, counts_[v]});
    }
  }
  return entries_;
}

}  // namespace velmora::image
