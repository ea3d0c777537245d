#include "linefilter/line_filter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>

#include "platform/win_file.h"

namespace velmora::linefilter {

std::string DropStarredLines(const std::string& content) {
  std::string out;
  out.reserve(content.size());
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t end = content.find('\n', pos);
    end = end == std::string::npos ? content.size() : end + 1;
    const std::string_view line(content.data() + pos, end - pos);
    if (line.find('*') == std::string_view::npos) out.append(line);
    pos = end;
  }
  return out;
}

namespace {

int OpenError(const std::string& path, int code, std::istream& in, std::ostream& err) {
  err << "File open Error : " << platform::InputRefusal(path, code).value_or(std::strerror(code))
      << "\n";
  err.flush();
  in.get();  // the user acknowledges with a key
  return 1;
}

}  // namespace

int RunLineFilter(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err) {
  if (args.size() != 1) {
    out << "Arg. number error \n";
    return 1;
  }
  const std::string& path = args[0];
  // Opened for reading and writing, so that a missing or write-protected
  // file is refused before anything is read.
  std::FILE* file = platform::OpenFile(path, "r+b");
  if (file == nullptr) return OpenError(path, errno, in, err);
  std::fclose(file);
  const auto content = platform::ReadWholeFile(path);
  if (!content) return OpenError(path, errno, in, err);
  if (!platform::WriteFileAtomic(path, DropStarredLines(*content)))
    return OpenError(path, errno, in, err);
  return 0;
}

}  // namespace velmora::linefilter
