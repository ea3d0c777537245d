// Sizing of the large pixel buffers. A buffer that must grow is reserved
// first and the kernel is asked to back it with huge pages before anything
// touches it, so that a 4096 x 4096 image costs a few dozen page faults
// instead of tens of thousands. A buffer of the right size is kept as it is.
#pragma once

#include <cstddef>
#include <vector>

namespace velmora::common {

void AdviseHugePages(void* data, std::size_t bytes);

// Room for `count` elements, backed by huge pages when it must grow; the
// buffer is left empty, for the caller to fill by appending.
template <typename T>
void ReserveLargeBuffer(std::vector<T>& buffer, std::size_t count) {
  buffer.clear();
  if (buffer.capacity() < count) {
    std::vector<T>().swap(buffer);
    buffer.reserve(count);
    AdviseHugePages(buffer.data(), count * sizeof(T));
  }
}

// Resizes to `count` elements; contents are the caller's to write.
template <typename T>
void ResizeLargeBuffer(std::vector<T>& buffer, std::size_t count) {
  if (buffer.capacity() < count) {
    ReserveLargeBuffer(buffer, count);
  }
  buffer.resize(count);
}

}  // namespace velmora::common
