// The image Spotwell measures: its size, gain, pixel values and the pixels
// its fits flag as bad.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "centroid/frame_rows.h"
#include "centroid/mapped_file.h"

namespace velmora::spotwell {

// One image row as the measurement reads it: v(i) is the value of column i.
// A 16-bit row holds the file's own words, each standing for the value the
// word table gives it; any other row holds the values themselves.
struct ImageRow {
  const float* values;
  const std::uint16_t* words;
  const float* word_values;
  float operator()(int i) const { return words ? word_values[words[i]] : values[i]; }
};

struct Image {
  int bitpix = 0;
  int naxis1 = 0, naxis2 = 0;
  float gain = 0;
  // The values of a 32-bit image (or of one made in memory): naxis1 x
  // naxis2, column fastest.
  std::vector<float> pixels;
  // A 16-bit image keeps its words as they lie in the file (no copy of the
  // whole image as values): words[k] is pixel k's word, and
  // word_values[word] its value. A word's value depends on nothing but the
  // word (scaling, the unsigned wrap and the wrap threshold), so a table of
  // the 65536 of them gives every pixel exactly its value.
  const std::uint16_t* words = nullptr;
  std::vector<float> word_values;
  // The words in the order of their values (ties by word): word_ranks[word]
  // is the word's place in that order and ranked_values[rank] its value, so
  // the k-th smallest value of some pixels is the k-th smallest of their
  // ranks, 16-bit keys a counting selection finds. Empty when a value is
  // NaN, which has no place in an order.
  std::vector<std::uint16_t> word_ranks;
  std::vector<float> ranked_values;
  std::unique_ptr<MappedFile> word_file;   // the words in the file's cached pages
  std::vector<std::uint16_t> word_buffer;  // or, where it cannot be mapped, read
  // A frame too large to be held whole has no words here: its rows are
  // read as they are measured, into each thread's band (Row is then not
  // for it).
  std::unique_ptr<FrameRows> frame_rows;
  // Indices of the flagged pixels (row, then column, ascending): those
  // whose value is not a finite number from the reading on (no measurement
  // takes them), and those the fits find low.
  std::set<std::size_t> bad_pixels;

  void FlagBadPixel(std::size_t index) { bad_pixels.insert(index); }
  // True for a 16-bit image (its pixels are words standing for values).
  bool HasWords() const { return words != nullptr || frame_rows != nullptr; }
  std::size_t PixelCount() const {
    return static_cast<std::size_t>(naxis1) * static_cast<std::size_t>(naxis2);
  }
  ImageRow Row(int j) const {
    const std::size_t first = static_cast<std::size_t>(j) * static_cast<std::size_t>(naxis1);
    if (words) return {nullptr, words + first, word_values.data()};
    return {pixels.data() + first, nullptr, nullptr};
  }
  float at(int i, int j) const { return Row(j)(i); }
};

}  // namespace velmora::spotwell
