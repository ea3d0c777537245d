// The 16-bit words of a frame too large to be held whole, read from the
// file a few rows at a time as the lines are measured. Each thread keeps a
// band of whole rows (a ring as tall as the tallest window it has read),
// and a window's rows are read into it where the band does not hold them
// already: windows taken in rising rows read each row once, and the memory
// is that of the band whatever the frame's height.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace velmora::spotwell {

class FrameRows {
 public:
  // The `height` rows of `width` words from byte `offset` of file (the frame keeps a descriptor of
  // its own). Nothing when the file cannot be kept open. cut_short_message is the stop's text when
  // the file turns out shorter than the rows while they are read.
  static std::unique_ptr<FrameRows> Open(std::FILE* file, std::uint64_t offset, int width,
                                         int height, const std::string& cut_short_message,
                                         const std::string& read_error_message);
  ~FrameRows();
  FrameRows(const FrameRows&) = delete;
  FrameRows& operator=(const FrameRows&) = delete;

  // A thread's rows of a frame.
  class Band {
   public:
    // The words of row j, one of those last held.
    const std::uint16_t* Row(int j) const {
      return words_.data() + static_cast<std::size_t>(j % capacity_) * width_;
    }

   private:
    friend class FrameRows;
    std::uint64_t frame_ = 0;  // the serial of the frame whose rows it holds
    std::vector<std::uint16_t> words_;
    std::size_t width_ = 0;
    int capacity_ = 0;           // rows
    int first_ = 0, last_ = -1;  // the rows held
  };

  // A line's own copy of the part of the frame its last turn read, with a
  // margin about it, for its next turns: a line measured again lies within
  // a pixel or two of its last place, and a pass that measures a few lines
  // all over the frame would otherwise read whole rows for each.
  class Saved {
   public:
    void Clear() {
      words_ = {};
      frame_ = 0;
    }

   private:
    friend class FrameRows;
    std::uint64_t frame_ = 0;  // the serial of the frame whose words it holds
    std::vector<std::uint16_t> words_;
    int first_column_ = 0, last_column_ = -1, first_row_ = 0, last_row_ = -1;
  };

  // Makes band hold rows first .. last (within the frame). Throws Stop
  // when the file cannot give them.
  void Hold(int first, int last, Band& band) const;

  // Makes band give the words of columns from .. to of rows first .. last
  // (its other words are then of no use): from saved when it holds them,
  // else as Hold reads them. With saved, the rows and columns about them are
  // then copied into it, up to max_saved_bytes (else it is cleared).
  void HoldWindow(int first, int last, int from, int to, Band& band, Saved* saved,
                  std::size_t max_saved_bytes) const;

 private:
  FrameRows() = default;
  // Makes the band of this frame and `rows` rows at least.
  void Prepare(int rows, Band& band) const;
  // Reads rows first .. last into their places in the band's ring.
  void Read(int first, int last, Band& band) const;

  int descriptor_ = -1;
  std::uint64_t offset_ = 0;
  std::size_t width_ = 0;
  int height_ = 0;
  std::uint64_t serial_ = 0;
  std::string cut_short_message_, read_error_message_;
};

}  // namespace velmora::spotwell
