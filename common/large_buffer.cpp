#include "common/large_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace velmora::common {

void AdviseHugePages(void* data, std::size_t bytes) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (data == nullptr || bytes < 2 * kHuge) return;
  // Only whole huge pages inside the block; the advice is a hint, and a
  // kernel that does not take it changes nothing.
  const auto start = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

void ClearLargeBuffer(void* data, std::size_t bytes) {
  if (data == nullptr || bytes == 0) return;
  const long pageSize = sysconf(_SC_PAGESIZE);
  const std::uintptr_t page = pageSize > 0 ? static_cast<std::uintptr_t>(pageSize) : 4096;
  const auto first = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t start = (first + page - 1) & ~(page - 1);
  const std::uintptr_t end = (first + bytes) & ~(page - 1);
  // Worth a call to the kernel only for many pages; private anonymous
  // memory handed back this way reads as zeros when next touched.
  if (end <= start || end - start < 64 * page ||
      madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED) != 0) {
    std::memset(data, 0, bytes);
    return;
  }
  std::memset(data, 0, start - first);
  std::memset(reinterpret_cast<void*>(end), 0, first + bytes - end);
}

}  // namespace velmora::common
