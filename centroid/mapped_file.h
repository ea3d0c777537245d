// A read-only view of part of a file through the page cache: the bytes are
// the kernel's cached pages of the file, so nothing is copied and no fresh
// memory has to be cleared for them.
//
// A mapped file that another program cuts short while the view is in use
// would end the process with a bare bus error at the next read of a lost
// page. While a view lives, such a read ends the process instead with its
// message (given when the view is made) on standard error and exit
// status 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace velmora::spotwell {

class MappedFile {
 public:
  // Maps `length` bytes of `file` from byte `offset`, read in ahead. Nothing
  // when the file cannot be mapped (the caller reads it instead).
  // cut_short_message is written when the file turns out shorter than the
  // view while it is read.
  static std::unique_ptr<MappedFile> Map(std::FILE* file, std::uint64_t offset, std::size_t length,
                                         const std::string& cut_short_message);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const unsigned char* data() const { return data_; }
  std::size_t size() const { return length_; }

 private:
  MappedFile() = default;
  void* base_ = nullptr;  // the mapping, from the page boundary before offset
  std::size_t mapped_ = 0;
  const unsigned char* data_ = nullptr;
  std::size_t length_ = 0;
  int guard_ = -1;  // the slot of the cut-short guard
};

}  // namespace velmora::spotwell
