// A text kept in a fixed field of N bytes, ended by a zero byte inside the
// field, as the settings record stores its texts on disk.
//
// The raw bytes are kept as read, so a record read and written back unchanged
// gives the same bytes; setting a text clears the whole field first, so no
// old characters linger behind the new terminator.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace velmora::app {

template <std::size_t N>
class FixedText {
  static_assert(N >= 1, "a text field needs room for its terminator");

 public:
  // The longest text the field holds (one byte goes to the terminator).
  static constexpr std::size_t kCapacity = N - 1;

  FixedText() = default;
  explicit FixedText(std::string_view text) { Set(text); }

  // The text up to its terminator (the whole field when there is none, which
  // only a damaged file can give; the loaders refuse such records).
  std::string str() const {
    const char* end = std::find(bytes_.begin(), bytes_.end(), '\0');
    return std::string(bytes_.begin(), end);
  }

  // Stores text, cut to kCapacity bytes (never inside a UTF-8 sequence);
  // false when it had to be cut.
  bool Set(std::string_view text) {
    bytes_.fill('\0');
    std::size_t length = text.size();
    bool fits = length <= kCapacity;
    if (!fits) {
      length = kCapacity;
      // Back off over continuation bytes so a multi-byte character is not split.
      while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(bytes_.data(), text.data(), length);
    return fits;
  }

  bool IsTerminated() const {
    return std::find(bytes_.begin(), bytes_.end(), '\0') != bytes_.end();
  }

  std::array<char, N>& bytes() { return bytes_; }
  const std::array<char, N>& bytes() const { return bytes_; }

  bool operator==(const FixedText&) const = default;

 private:
  std::array<char, N> bytes_{};
};

}  // namespace velmora::app
