// pellucor2 on a result file of any content, as the batch file runs it:
// the file afterwards holds exactly the lines without an asterisk, each as
// it was, and filtering it again changes nothing.
#include <cstdlib>
#include <sstream>

#include "fuzz/fuzz_input.h"
#include "linefilter/line_filter.h"
#include "platform/win_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::string text = fuzz::AsText(data, size);
  fuzz::WriteSandboxFile("m1.ast", text);
  std::istringstream in;
  std::ostringstream out, err;
  if (linefilter::RunLineFilter({"C:\\m1.ast"}, in, out, err) != 0) std::abort();
  const std::string filtered = platform::ReadWholeFile("C:\\m1.ast").value_or("?");
  if (filtered.find('*') != std::string::npos) std::abort();
  // The kept lines in their order: every line of the result is a line of
  // the input, and every line of the input without '*' is in the result.
  std::size_t at = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    if (line.find('*') == std::string::npos) {
      if (filtered.compare(at, line.size(), line) != 0) std::abort();
      at += line.size();
    }
    start = end;
  }
  if (at != filtered.size()) std::abort();
  if (linefilter::DropStarredLines(filtered) != filtered) std::abort();
  return 0;
}
