#include "common/escaped_output.h"

#include <string>

#include "common/printable_text.h"

namespace velmora::common {
namespace {

bool PassesRaw(unsigned char byte) {
  return (byte >= 0x20 && byte < 0x7F) || byte == '\n' || byte == '\r' || byte == '\a';
}

}  // namespace

EscapedOutput::EscapedOutput(std::ostream& stream)
    : stream_(stream), original_(stream.rdbuf()), buffer_(original_) {
  stream_.rdbuf(&buffer_);
}

EscapedOutput::~EscapedOutput() {
  stream_.flush();
  stream_.rdbuf(original_);
}

EscapedOutput::Buffer::int_type EscapedOutput::Buffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

std::streamsize EscapedOutput::Buffer::xsputn(const char* text, std::streamsize count) {
  std::streamsize done = 0;
  while (done < count) {
    std::streamsize run = 0;
    while (done + run < count && PassesRaw(static_cast<unsigned char>(text[done + run]))) ++run;
    if (run > 0) {
      if (target_->sputn(text + done, run) != run) return done;
      done += run;
      continue;
    }
    const std::string escaped = PrintableText({text + done, 1});
    const auto size = static_cast<std::streamsize>(escaped.size());
    if (target_->sputn(escaped.data(), size) != size) return done;
    ++done;
  }
  return done;
}

}  // namespace velmora::common
