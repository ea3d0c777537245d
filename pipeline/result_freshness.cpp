#include "pipeline/result_freshness.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "image/file_stamp.h"

namespace velmora::pipeline {

namespace {

std::optional<timespec> ModificationTime(const std::string& path) {
  const std::optional<image::FileStamp> stamp = image::StampOfFile(path);
  if (!stamp) return std::nullopt;
  return stamp->modified;
}

}  // namespace

bool Earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

std::optional<timespec> NotedBatchStart() {
  const char* text = std::getenv(kBatchStartedVariable);
  if (!text) return std::nullopt;
  long long seconds = 0;
  long nanoseconds = 0;
  if (std::sscanf(text, "%lld.%ld", &seconds, &nanoseconds) != 2) return std::nullopt;
  timespec start{};
  start.tv_sec = static_cast<time_t>(seconds);
  start.tv_nsec = nanoseconds;
  return start;
}

timespec BatchClockNow() {
  // The coarse clock is the one file systems stamp files with.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

timespec NoteBatchStart() {
  const timespec now = BatchClockNow();
  char text[48];
  std::snprintf(text, sizeof text, "%lld.%09ld", static_cast<long long>(now.tv_sec),
                static_cast<long>(now.tv_nsec));
  ::setenv(kBatchStartedVariable, text, 1);
  return now;
}

bool WrittenSince(const std::string& path, const timespec& since) {
  const std::optional<timespec> written = ModificationTime(path);
  return written && !Earlier(*written, since);
}

std::optional<std::string> EarlierResultReason(const std::string& result,
                                               const std::string& source) {
  const std::optional<timespec> written = ModificationTime(result);
  if (!written) return std::nullopt;
  if (const std::optional<timespec> start = NotedBatchStart(); start && Earlier(*written, *start)) {
    return result + " was written before this batch run began";
  }
  if (const std::optional<timespec> input = ModificationTime(source);
      input && Earlier(*written, *input)) {
    return result + " is older than " + source;
  }
  return std::nullopt;
}

bool WrittenAfter(const std::string& later, const std::string& earlier) {
  const std::optional<timespec> a = ModificationTime(later);
  const std::optional<timespec> b = ModificationTime(earlier);
  return a && b && Earlier(*b, *a);
}

}  // namespace velmora::pipeline
