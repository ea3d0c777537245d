// The journal of a merge into several report files. The reports take an
// image's lines together, but each is replaced by a rename of its own: a
// process killed between two renames (kill -9 cannot be held off) would
// leave one report with lines the others lack. So before the first report
// is replaced, the merge writes a journal beside it that names every report
// and the records it gets, and removes the journal after the last rename.
// A journal found by a later merge that locks its folder is a merge that was
// killed between its renames: that merge completes every report from it
// (putting in the records a report lacks, as the killed merge would have)
// before it does its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmora::pipeline {

// The journal's name in the folder of a merge's first report.
inline constexpr const char* kReportJournalName = "reports.journal";

// One report of a journal: its native absolute path, the records it gets
// and the identity of its folder when the journal was written
// (FolderIdentity; empty in a journal that does not give it).
struct JournalEntry {
  std::string report;
  std::vector<std::string> records;
  std::string folder = {};
};

// The journal's bytes: a heading line, then every path, folder identity and
// record as its length in bytes and its bytes, so that any byte may be in
// them.
std::string FormatReportJournal(const std::vector<JournalEntry>& entries);

// The entries of a journal; nothing when the bytes are not a whole journal
// (not one this system wrote, or cut short).
std::optional<std::vector<JournalEntry>> ParseReportJournal(const std::string& bytes);

// What tells a folder from another made under its name after it was moved,
// renamed or removed: its device, inode and, where the file system keeps
// it, its birth time. Empty when the folder cannot be looked at.
std::string FolderIdentity(const std::string& nativeFolder);

}  // namespace velmora::pipeline
