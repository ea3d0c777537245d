#include "centroid/frame_rows.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "centroid/run_state.h"

namespace velmora::spotwell {

namespace {

// Tells the frames apart, so that a band never passes one frame's rows for
// another's.
std::atomic<std::uint64_t> next_serial{1};

}  // namespace

std::unique_ptr<FrameRows> FrameRows::Open(std::FILE* file, std::uint64_t offset, int width,
                                           int height, const std::string& cut_short_message,
                                           const std::string& read_error_message) {
  if (file == nullptr || width <= 0 || height <= 0) return nullptr;
  const int descriptor = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) return nullptr;
  std::unique_ptr<FrameRows> frame(new FrameRows);
  frame->descriptor_ = descriptor;
  frame->offset_ = offset;
  frame->width_ = static_cast<std::size_t>(width);
  frame->height_ = height;
  frame->serial_ = next_serial.fetch_add(1);
  frame->cut_short_message_ = cut_short_message;
  frame->read_error_message_ = read_error_message;
  return frame;
}

FrameRows::~FrameRows() {
  if (descriptor_ >= 0) close(descriptor_);
}

void FrameRows::Prepare(int rows, Band& band) const {
  const bool same_frame = band.frame_ == serial_;
  if (same_frame && band.capacity_ >= rows) return;
  // A band of another frame, or too short for the window: made anew.
  band.frame_ = serial_;
  band.width_ = width_;
  band.capacity_ = std::max(rows, same_frame ? band.capacity_ : 0);
  band.words_.assign(static_cast<std::size_t>(band.capacity_) * width_, 0);
  band.first_ = 0;
  band.last_ = -1;
}

void FrameRows::Hold(int first, int last, Band& band) const {
  Prepare(last - first + 1, band);
  if (band.first_ <= first && last <= band.last_) return;
  if (band.first_ <= first && first <= band.last_ + 1) {
    // The window goes on from the rows held: only the rows below it are
    // new, and they take the places of the oldest.
    Read(band.last_ + 1, last, band);
    band.first_ = std::max(band.first_, last - band.capacity_ + 1);
  } else {
    Read(first, last, band);
    band.first_ = first;
  }
  band.last_ = last;
}

void FrameRows::HoldWindow(int first, int last, int from, int to, Band& band, Saved* saved,
                           std::size_t max_saved_bytes) const {
  const auto columns = static_cast<std::size_t>(to - from + 1);
  if (saved && saved->frame_ == serial_ && saved->first_row_ <= first && last <= saved->last_row_ &&
      saved->first_column_ <= from && to <= saved->last_column_) {
    Prepare(last - first + 1, band);
    const auto saved_width =
        static_cast<std::size_t>(saved->last_column_ - saved->first_column_ + 1);
    for (int j = first; j <= last; ++j) {
      std::copy_n(saved->words_.data() +
                      static_cast<std::size_t>(j - saved->first_row_) * saved_width +
                      static_cast<std::size_t>(from - saved->first_column_),
                  columns,
                  band.words_.data() + static_cast<std::size_t>(j % band.capacity_) * width_ +
                      static_cast<std::size_t>(from));
    }
    band.first_ = 0;  // the band's rows are whole no more
    band.last_ = -1;
    return;
  }
  if (!saved) {
    Hold(first, last, band);
    return;
  }
  // A pixel or two of a line's next place, and a little more.
  constexpr int kMargin = 4;
  const int first_row = std::max(0, first - kMargin);
  const int last_row = std::min(height_ - 1, last + kMargin);
  const int first_column = std::max(0, from - kMargin);
  const int last_column = std::min(static_cast<int>(width_) - 1, to + kMargin);
  Hold(first_row, last_row, band);
  const auto saved_width = static_cast<std::size_t>(last_column - first_column + 1);
  const std::size_t words = static_cast<std::size_t>(last_row - first_row + 1) * saved_width;
  if (words * sizeof(std::uint16_t) > max_saved_bytes) {
    saved->Clear();
    return;
  }
  saved->words_.resize(words);
  for (int j = first_row; j <= last_row; ++j) {
    std::copy_n(band.Row(j) + first_column, saved_width,
                saved->words_.data() + static_cast<std::size_t>(j - first_row) * saved_width);
  }
  saved->frame_ = serial_;
  saved->first_row_ = first_row;
  saved->last_row_ = last_row;
  saved->first_column_ = first_column;
  saved->last_column_ = last_column;
}

void FrameRows::Read(int first, int last, Band& band) const {
  // The rows lie one after the other in the file; in the ring they may
  // wrap from its end to its start: one read into one or two places.
  const std::size_t row_bytes = width_ * sizeof(std::uint16_t);
  const int slot = first % band.capacity_;
  const int before_wrap = std::min(last - first + 1, band.capacity_ - slot);
  iovec places[2] = {
      {band.words_.data() + static_cast<std::size_t>(slot) * width_,
       static_cast<std::size_t>(before_wrap) * row_bytes},
      {band.words_.data(), static_cast<std::size_t>(last - first + 1 - before_wrap) * row_bytes},
  };
  int count = places[1].iov_len > 0 ? 2 : 1;
  iovec* place = places;
  auto at = static_cast<off_t>(offset_ + static_cast<std::uint64_t>(first) * row_bytes);
  while (count > 0) {
    const ssize_t got = preadv(descriptor_, place, count, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Stop(read_error_message_);
    if (got == 0) throw Stop(cut_short_message_);
    at += got;
    for (auto left = static_cast<std::size_t>(got); left > 0;) {
      const std::size_t taken = std::min(left, place->iov_len);
      place->iov_base = static_cast<char*>(place->iov_base) + taken;
      place->iov_len -= taken;
      left -= taken;
      if (place->iov_len == 0) ++place, --count;
    }
  }
}

}  // namespace velmora::spotwell
