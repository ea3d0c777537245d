// Sizing of the large pixel buffers. A buffer that must grow is reserved
// first and the kernel is asked to back it with huge pages before anything
// touches it, so that a 4096 x 4096 image costs a few dozen page faults
// instead of tens of thousands. A buffer of the right size is kept as it is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmora::common {

void AdviseHugePages(void* data, std::size_t bytes);

// Sets the bytes of a buffer of this process's own heap to zero. Its whole
// pages are handed back to the kernel, which gives zero pages when they are
// next touched: a large buffer cleared often and written sparsely costs
// neither the writing of every byte nor the memory of the pages never
// touched again.
void ClearLargeBuffer(void* data, std::size_t bytes);

// An allocator whose elements start uninitialised when the vector grows:
// the kernel clears fresh pages once, and a buffer that is written whole
// before it is read need not be cleared a second time. Elements given a
// value (assign, resize with a value, push_back) get it as usual.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  UninitializedAllocator() = default;
  template <typename U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// An image-sized buffer: resized without clearing (see above). It reads,
// compares and assigns as a plain std::vector<T> of the same values.
template <typename T>
class LargeBuffer : public std::vector<T, UninitializedAllocator<T>> {
  using Base = std::vector<T, UninitializedAllocator<T>>;

 public:
  using Base::Base;
  LargeBuffer() = default;
  LargeBuffer(const std::vector<T>& values) : Base(values.begin(), values.end()) {}
  LargeBuffer& operator=(const std::vector<T>& values) {
    this->assign(values.begin(), values.end());
    return *this;
  }
  LargeBuffer& operator=(std::initializer_list<T> values) {
    this->assign(values);
    return *this;
  }
  operator std::vector<T>() const { return std::vector<T>(this->begin(), this->end()); }
  friend bool operator==(const LargeBuffer& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
};

// Room for `count` elements, backed by huge pages when it must grow; the
// buffer is left empty, for the caller to fill by appending.
template <typename T, typename A>
void ReserveLargeBuffer(std::vector<T, A>& buffer, std::size_t count) {
  buffer.clear();
  if (buffer.capacity() < count) {
    std::vector<T, A>().swap(buffer);
    buffer.reserve(count);
    AdviseHugePages(buffer.data(), count * sizeof(T));
  }
}

// Resizes to `count` elements; contents are the caller's to write.
template <typename T, typename A>
void ResizeLargeBuffer(std::vector<T, A>& buffer, std::size_t count) {
  if (buffer.capacity() < count) {
    ReserveLargeBuffer(buffer, count);
  }
  buffer.resize(count);
}

}  // namespace velmora::common
