// A star mask kept as its pixels above the cut alone, row by row: the
// found-star search of a frame that is never held whole (velmora-chain's
// streamed search). A mask keeps a pixel or two in a hundred, so it takes
// a few bytes for each of them instead of two for every pixel of the frame;
// a frame whose mask kept most of its pixels would take about three times
// the memory of its picture.
//
// Read as the star finder reads its mask: the value of a pixel (0 where it
// was cut), and as the fill's mask, whose pixels are taken one by one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::stars {

class SparseStarMask {
 public:
  // The kept pixels of consecutive rows, gathered apart (on a thread of
  // their own) and then appended to the mask.
  struct Band {
    int firstRow = 0;
    std::vector<uint32_t> rowCounts;
    std::vector<uint32_t> columns;
    std::vector<uint16_t> values;
    // The next row of the band: its values not 0, of width values.
    void AddRow(const uint16_t* row, int width);
  };

  SparseStarMask() = default;
  SparseStarMask(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Pixels kept.
  size_t Count() const { return values_.size(); }
  // Appends a band; bands come in row order, the first at row 0, and
  // together hold every row.
  void Append(const Band& band);

  // The value of pixel (row * width + column): 0 where the mask was cut,
  // whether its pixel was taken or not.
  uint16_t ValueAt(size_t pixel) const {
    const size_t e = Find(pixel);
    return e == kNone ? uint16_t{0} : values_[e];
  }
  // The same as a fill reads it: 0 once the pixel is taken.
  uint16_t At(size_t pixel) const {
    const size_t e = Find(pixel);
    return e == kNone || Taken(e) ? uint16_t{0} : values_[e];
  }
  void Take(size_t pixel) {
    const size_t e = Find(pixel);
    if (e != kNone) taken_[e >> 6] |= uint64_t{1} << (e & 63);
  }
  // Undoes Take: the pixel is the fills' again (its value is kept).
  void GiveBack(size_t pixel, uint16_t /*value*/) {
    const size_t e = Find(pixel);
    if (e != kNone) taken_[e >> 6] &= ~(uint64_t{1} << (e & 63));
  }
  // Calls visit(column) for each pixel of row y between columns first and
  // last that is not taken when its turn comes, in column order.
  template <typename Visit>
  void ForEachUntaken(int y, int first, int last, Visit visit) {
    const auto begin = columns_.begin() + rowStart_[static_cast<size_t>(y)];
    const auto end = columns_.begin() + rowStart_[static_cast<size_t>(y) + 1];
    for (auto at = std::lower_bound(begin, end, static_cast<uint32_t>(std::max(first, 0)));
         at != end && static_cast<int>(*at) <= last; ++at) {
      if (!Taken(static_cast<size_t>(at - columns_.begin()))) visit(static_cast<int>(*at));
    }
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  bool Taken(size_t e) const { return (taken_[e >> 6] >> (e & 63)) & 1u; }
  // The entry of a pixel, kNone when the pixel was not kept. The fill asks
  // for the pixel it then takes: the last answer is kept.
  size_t Find(size_t pixel) const;

  int width_ = 0, height_ = 0;
  int rowsIn_ = 0;
  std::vector<size_t> rowStart_;  // entries before each row, and the total
  std::vector<uint32_t> columns_;
  std::vector<uint16_t> values_;
  std::vector<uint64_t> taken_;  // a bit an entry
  mutable size_t lastPixel_ = kNone, lastEntry_ = kNone;
};

}  // namespace velmora::stars
