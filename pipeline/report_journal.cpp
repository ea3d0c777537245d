/*
 * Writes and reads a journal of report entries: a heading line, then each entry's report name,
 * optional folder and records as length-prefixed fields, then an "end" line. The length prefix
 * lets a field hold any bytes, newlines included. FolderIdentity names a folder by its device, its
 * inode and, when the filesystem gives it, its birth time.
 */
#include "pipeline/report_journal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

namespace velmora::pipeline {
namespace {

constexpr const char kHeading[] = "velmora report journal 1\n";
constexpr const char kEnd[] = "end\n";

// For example, tag "report" and field "abc" give "report 3 abc\n".
void PutField(std::string& bytes, const char* tag, const std::string& field) {
  bytes += std::string(tag) + " " + std::to_string(field.size()) + " " + field + "\n";
}

// Reads "TAG LENGTH BYTES\n" at `at`: the bytes, or nothing (at is left where
// it was) when another tag or no whole field is there.
std::optional<std::string> TakeField(const std::string& bytes, size_t& at, const std::string& tag) {
  const std::string head = tag + " ";
  // A different tag leaves at where it was, so the caller can try the next tag.
  if (bytes.compare(at, head.size(), head) != 0) return std::nullopt;
  const size_t digits = at + head.size();
  const size_t blank = bytes.find(' ', digits);
  // The count is refused when it is empty or longer than nine digits, so the length strtoul reads
  // stays well within size_t.
  if (blank == std::string::npos || blank == digits || blank - digits > 9) return std::nullopt;
  for (size_t i = digits; i < blank; ++i) {
    if (bytes[i] < '0' || bytes[i] > '9') return std::nullopt;
  }
  const size_t length = std::strtoul(bytes.c_str() + digits, nullptr, 10);
  const size_t start = blank + 1;
  // The field and its closing newline must lie within the bytes: for "report 3 abc\n" read from 0,
  // start is 9 and the newline is at 12, so at becomes 13.
  if (length > bytes.size() - start || start + length >= bytes.size() ||
      bytes[start + length] != '\n') {
    return std::nullopt;
  }
  at = start + length + 1;
  return bytes.substr(start, length);
}

}  // namespace

std::string FormatReportJournal(const std::vector<JournalEntry>& entries) {
  std::string bytes = kHeading;
  for (const JournalEntry& entry : entries) {
    PutField(bytes, "report", entry.report);
    // An empty folder is left out, and parsing reads a missing folder back as empty.
    if (!entry.folder.empty()) PutField(bytes, "folder", entry.folder);
    for (const std::string& record : entry.records) PutField(bytes, "record", record);
  }
  return bytes + kEnd;
}

std::optional<std::vector<JournalEntry>> ParseReportJournal(const std::string& bytes) {
  const std::string heading = kHeading;
  if (bytes.compare(0, heading.size(), heading) != 0) return std::nullopt;
  std::vector<JournalEntry> entries;
  size_t at = heading.size();
  while (const std::optional<std::string> report = TakeField(bytes, at, "report")) {
    // An entry with an empty report name makes the whole journal unreadable.
    if (report->empty()) return std::nullopt;
    JournalEntry entry{*report, {}, TakeField(bytes, at, "folder").value_or("")};
    while (std::optional<std::string> record = TakeField(bytes, at, "record")) {
      entry.records.push_back(std::move(*record));
    }
    entries.push_back(std::move(entry));
  }
  // A journal with no entries, or whose bytes after the last field are not exactly "end\n", is
  // refused, so a journal that stops short is never taken as whole.
  if (entries.empty() || bytes.compare(at, std::string::npos, kEnd) != 0) return std::nullopt;
  return entries;
}

std::string FolderIdentity(const std::string& nativeFolder) {
  struct statx status {};
  // A folder that statx cannot read gets an empty identity.
  if (::statx(AT_FDCWD, nativeFolder.c_str(), 0, STATX_INO | STATX_BTIME, &status) != 0) return "";
  std::string identity = std::to_string(status.stx_dev_major) + ":" +
                         std::to_string(status.stx_dev_minor) + " " +
                         std::to_string(status.stx_ino);
  // The inode of a removed folder may be given to the next one made.
  if (status.stx_mask & STATX_BTIME) {
    identity += " " + std::to_string(status.stx_btime.tv_sec) + "." +
                std::to_string(status.stx_btime.tv_nsec);
  }
  return identity;
}

}  // namespace velmora::pipeline
