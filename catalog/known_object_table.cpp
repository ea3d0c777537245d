/*
 * Looks up a known object over HTTP and reads its position from a text answer.
 * ReadKnownObjectTable turns each fetch status into a message or an early return, keeps the body
 * up to its first zero byte and passes it to ParseKnownObjectTable. The parser walks the lines in
 * order, counts the leading '#' lines and takes two fixed-width slices from the first other line;
 * it never reads past that line.
 */
#include "catalog/known_object_table.h"

#include <algorithm>

#include "platform/http/http_fetch.h"
#include "platform/message_service.h"

namespace velmora::catalog {
namespace {

constexpr std::size_t kLineCapacity = 4999;  // characters of a line the table keeps
constexpr int kFewestHeaderLines = 5;

std::string Column(const std::string& line, std::size_t at, std::size_t count) {
  // A start past the end gives an empty text, and substr shortens a count that runs past the end:
  // a 30-character line yields 3 characters at column 27 and nothing at column 42.
  return at < line.size() ? line.substr(at, count) : std::string();
}

}  // namespace

int ParseKnownObjectTable(const std::string& answerText, KnownObjectTable& table) {
  int headerLines = 0;
  std::size_t start = 0;
  while (start < answerText.size()) {
    // The last line may lack a newline; find then gives npos, and the minimum takes that line to
    // the end of the text.
    const std::size_t end = std::min(answerText.find('\n', start), answerText.size());
    std::string line = answerText.substr(start, std::min(end - start, kLineCapacity));
    start = end + 1;
    // An empty line is not a header line, so it counts as the first data line.
    if (!line.empty() && line.front() == '#') {
      ++headerLines;
      continue;
    }
    if (headerLines < kFewestHeaderLines) break;
    table.headerLines = headerLines;
    table.raText = Column(line, 27, 12);
    table.decText = Column(line, 42, 12);
    return headerLines;
  }
  platform::ShowMessage("OBJECT NOT FOUND");
  return 0;
}

int ReadKnownObjectTable(const std::string& address, KnownObjectTable& table) {
  platform::HttpReadLimits limits;
  limits.chunkBytes = 1000;
  limits.capacityBytes = 15000;
  platform::HttpFetchResult fetched = platform::RunHttpFetch(address, limits);
  const std::string reason = platform::FetchFailureReason(fetched);
  switch (fetched.status) {
    case platform::HttpFetchStatus::Cancelled:
      return 0;
    case platform::HttpFetchStatus::SessionFailed:
      platform::ShowMessage(platform::WithReason("INTERNET OPEN ERROR ", reason));
      return 0;
    case platform::HttpFetchStatus::OpenFailed:
      platform::ShowMessage(platform::WithReason("INTERNET OPEN URL  ERROR ", reason));
      return 0;
    case platform::HttpFetchStatus::ReadFailed:
      // The bytes held are still used.
      platform::ShowMessage(platform::WithReason("INTERNET READ ERROR ", reason));
      break;
    case platform::HttpFetchStatus::Ok:
      if (!reason.empty()) {
        platform::ShowMessage(platform::WithReason("INTERNET OPEN URL  ERROR ", reason));
        return 0;
      }
      if (fetched.body.size() < 10) {
        platform::ShowMessage("INTERNET Read ERROR ");
        return 0;
      }
      break;
  }
  std::string text = std::move(fetched.body);
  text.resize(std::min(text.find('\0'), text.size()));
  return ParseKnownObjectTable(text, table);
}

}  // namespace velmora::catalog
