// The console programs' one rule for what they print: every byte outside
// printable ASCII is written as "\xHH" (two capital hex digits), the same
// as PrintableText does, so that no byte of an input file, a header, a path
// or a name reaches the terminal raw, wherever a message puts it. Only the
// line end, the carriage return and the bell pass, which the programs' own
// texts use (Spotwell's progress line, its gain warning); where input text
// is put into a message, PrintableText escapes those too.
#pragma once

#include <ostream>
#include <streambuf>

namespace velmora::common {

// While it lives, what is written to the stream goes out by the rule above;
// the stream's own buffer takes it from there and is given back at the end.
class EscapedOutput {
 public:
  explicit EscapedOutput(std::ostream& stream);
  ~EscapedOutput();
  EscapedOutput(const EscapedOutput&) = delete;
  EscapedOutput& operator=(const EscapedOutput&) = delete;

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(std::streambuf* target) : target_(target) {}

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override { return target_->pubsync(); }

   private:
    std::streambuf* target_;
  };

  std::ostream& stream_;
  std::streambuf* original_;
  Buffer buffer_;
};

}  // namespace velmora::common
