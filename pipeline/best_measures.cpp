#include "best_measures.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <variant>

#include "common/fixed_field.h"
#include "common/mpc_name.h"
#include "common/report_date.h"
#include "image/coord_text.h"
#include "pipeline/report_journal.h"
#include "pipeline/text_lines.h"
#include "platform/stop_signals_held.h"
#include "platform/win_file.h"
#include "platform/win_path.h"

namespace velmora::pipeline {

namespace fs = std::filesystem;

namespace {

// Columns first..last (from 1) of a record.
std::string Columns(const std::string& record, size_t first, size_t last) {
  if (record.size() < first) return "";
  return record.substr(first - 1, last - first + 1);
}

// A fixed-column number: digits, one point and blanks only; the asterisks of
// an overflowed field or any other character make it unreadable.
std::optional<double> FieldNumber(const std::string& field) {
  bool digit = false, point = false;
  for (char c : field) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else if (c != ' ') {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  return image::LeadingDecimal(field);
}

bool IsObservation(const std::string& line) {
  return line.size() >= 80 && line[14] == 'C' && line.find_first_not_of(' ', 0) < 12;
}

// The report line's date, right ascension and declination as the plate
// reduction writes them from their first column: '#' the columns of a
// number, '+' a sign, ' ' a blank that parts two numbers.
struct ObservationField {
  const char* what;
  size_t first;
  std::string_view layout;
};

bool FollowsLayout(const std::string& text, std::string_view layout) {
  for (size_t k = 0; k < layout.size();) {
    if (layout[k] != '#') {
      const bool sign = text[k] == '+' || text[k] == '-';
      if (layout[k] == '+' ? !sign : text[k] != ' ') return false;
      ++k;
      continue;
    }
    const size_t end = std::min(layout.find_first_not_of('#', k), layout.size());
    if (!FieldNumber(text.substr(k, end - k))) return false;
    k = end;
  }
  return true;
}

// What makes a record no observation a report can carry (a record edited or
// cut by hand, a field shifted by a column, an overflowed one): the line
// would reach the reports as it stands.
std::optional<std::string> UnreadableObservationField(const std::string& line) {
  // The reports know their lines by it: one without it would never be
  // replaced by a later run's.
  if (line[14] != 'C')
    return "column 15 holds '" + line.substr(14, 1) + "', not the C of a CCD observation";
  static constexpr ObservationField kFields[] = {
      {"date", 16, "#### ## #########"},
      {"right ascension", 33, "## ## ######"},
      {"declination", 45, "+## ## #####"},
  };
  for (const ObservationField& field : kFields) {
    const std::string text = Columns(line, field.first, field.first + field.layout.size() - 1);
    if (!FollowsLayout(text, field.layout))
      return std::string(field.what) + " '" + text + "' is no number: no report line can carry it";
  }
  return std::nullopt;
}

}  // namespace

std::string ObservationKey(const std::string& record) {
  return Columns(record, 1, 12) + "|" + Columns(record, 16, 32);
}

std::optional<double> TotalUncertainty(const std::string& record) {
  std::optional<double> ra = FieldNumber(Columns(record, 81, 86));
  std::optional<double> dec = FieldNumber(Columns(record, 87, 92));
  if (!ra || !dec) return std::nullopt;
  return std::hypot(*ra, *dec);
}

std::vector<std::string> SelectBestMeasures(const std::string& mpcFileBytes,
                                            std::optional<RecordError>& error) {
  std::vector<std::string> order;
  std::map<std::string, std::pair<std::string, double>> best;
  int number = 0;
  for (const std::string& line : SplitLines(mpcFileBytes)) {
    ++number;
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    if (line.size() < 92) {
      error = RecordError{number, "record of " + std::to_string(line.size()) +
                                      " columns; an MPC observation record has 146"};
      return {};
    }
    std::string name = Columns(line, 1, 12);
    if (name.find_first_not_of(' ') == std::string::npos) continue;
    // The name is the report line's designation.
    if (auto refusal = common::MpcNameRefusal(name.substr(0, name.find_last_not_of(' ') + 1))) {
      error = RecordError{number, *refusal};
      return {};
    }
    // The optical axis and the chip centre are positions of the plate, not
    // observations: they never go into a report.
    if (name.rfind("camera", 0) == 0 || name.rfind("chip", 0) == 0) continue;
    // A line without an observation's date never goes into a report.
    const std::optional<std::int32_t> year = common::ReadInt(line, 16, 19);
    if (!year || *year < common::kFirstReportYear) {
      error = RecordError{number, "dated '" + Columns(line, 16, 32) + "', before " +
                                      std::to_string(common::kFirstReportYear) +
                                      ", the first year of an MPC report: no observation's date"};
      return {};
    }
    if (std::optional<std::string> unreadable = UnreadableObservationField(line)) {
      error = RecordError{number, *unreadable};
      return {};
    }
    double total = TotalUncertainty(line).value_or(INFINITY);
    auto found = best.find(name);
    if (found == best.end()) {
      order.push_back(name);
      best[name] = {line, total};
    } else if (total < found->second.second) {
      found->second = {line, total};
    }
  }
  std::vector<std::string> records;
  for (const std::string& name : order) records.push_back(best[name].first);
  return records;
}

namespace {

bool AllDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void RoundToStandardPrecision(std::string& record) {
  // Right ascension "HH MM SS.sss" in columns 33-44 becomes "HH MM SS.ss "
  // and declination "sDD MM SS.ss" in columns 45-56 becomes "sDD MM SS.s ",
  // rounded with the carry into minutes and hours or degrees. Fields that do
  // not hold numbers (overflow asterisks) only lose their last character.
  const std::string ra = record.substr(32, 12);
  if (AllDigits(ra.substr(0, 2)) && AllDigits(ra.substr(3, 2)) && AllDigits(ra.substr(6, 2)) &&
      AllDigits(ra.substr(9, 3)) && ra[8] == '.') {
    long long ms = (std::stoll(ra.substr(0, 2)) * 3600 + std::stoll(ra.substr(3, 2)) * 60 +
                    std::stoll(ra.substr(6, 2))) *
                       1000 +
                   std::stoll(ra.substr(9, 3));
    long long cs = (ms + 5) / 10 % (24LL * 3600 * 100);
    char text[40];
    std::snprintf(text, sizeof text, "%02lld %02lld %02lld.%02lld ", cs / 360000, cs / 6000 % 60,
                  cs / 100 % 60, cs % 100);
    record.replace(32, 12, text);
  } else {
    record[43] = ' ';
  }
  const std::string dec = record.substr(44, 12);
  if ((dec[0] == '+' || dec[0] == '-') && AllDigits(dec.substr(1, 2)) &&
      AllDigits(dec.substr(4, 2)) && AllDigits(dec.substr(7, 2)) && AllDigits(dec.substr(10, 2)) &&
      dec[9] == '.') {
    long long cas = (std::stoll(dec.substr(1, 2)) * 3600 + std::stoll(dec.substr(4, 2)) * 60 +
                     std::stoll(dec.substr(7, 2))) *
                        100 +
                    std::stoll(dec.substr(10, 2));
    long long ds = (cas + 5) / 10;
    char text[40];
    std::snprintf(text, sizeof text, "%c%02lld %02lld %02lld.%lld ", dec[0], ds / 36000,
                  ds / 600 % 60, ds / 10 % 60, ds % 10);
    record.replace(44, 12, text);
  } else {
    record[55] = ' ';
  }
}

std::string ReportRecord(std::string record, const ReportOptions& options, bool withUncertainties) {
  if (record.size() < 80) record.resize(80, ' ');
  if (options.note != '-') record[13] = options.note;
  // The reduction writes a placeholder code: the observer's own replaces it.
  record.replace(77, 3, (options.observatoryCode + "   ").substr(0, 3));
  if (!options.highPrecision) RoundToStandardPrecision(record);
  return withUncertainties ? record : record.substr(0, 80);
}

std::string MergeReport(const std::string& existing, const std::vector<std::string>& records) {
  std::vector<std::string> lines = SplitLines(existing);
  std::map<std::string, size_t> where;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (IsObservation(lines[i])) where[ObservationKey(lines[i])] = i;
  }
  for (const std::string& record : records) {
    auto found = where.find(ObservationKey(record));
    if (found != where.end()) {
      lines[found->second] = record;
    } else {
      where[ObservationKey(record)] = lines.size();
      lines.push_back(record);
    }
  }
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

std::optional<std::string> ReadReportFile(const std::string& path) {
  if (std::optional<std::string> bytes = platform::ReadWholeFile(path)) return bytes;
  // Only a report that does not exist yet starts empty: one that cannot be
  // read holds observations that a rewrite would lose.
  if (platform::FileExists(path)) return std::nullopt;
  return std::string();
}

namespace {

// An exclusive lock on a folder while it lives: report files are replaced
// by a rename, so the lock cannot be on the file itself.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace

bool MergeIntoReportFile(const std::string& path, const std::vector<std::string>& records) {
  return !MergeIntoReportFiles({{path, records}});
}

namespace {

const char kKeptText[] =
    "; nothing written, the file is kept as it is and so are the other reports";

// A journal that a merge killed between its renames left in a locked folder.
struct LeftJournal {
  fs::path path;
  std::vector<JournalEntry> entries;
  // A folder of its reports that is gone (moved or renamed since), or that
  // is another folder made under its name: its merge cannot be completed,
  // and is dropped. Empty when every one is there.
  fs::path goneFolder;
  bool replaced = false;
};

// The Windows path of a native one, for a message.
std::string Shown(const fs::path& native) { return platform::ToWindows(native); }

// Looks for journals in the folders (locked): those found, or why the merge
// cannot go on. Folders the journals name that are not among `folders` are
// added to `more`.
std::variant<std::vector<LeftJournal>, std::string> FindJournals(const std::set<fs::path>& folders,
                                                                 std::set<fs::path>& more) {
  std::vector<LeftJournal> journals;
  for (const fs::path& folder : folders) {
    const fs::path path = folder / kReportJournalName;
    // The temporary file of a journal whose writer was killed is no journal.
    platform::RemoveInterruptedWrites(path.string());
    if (!platform::PathExists(path.string())) continue;
    if (const std::optional<std::string> refusal = platform::OutputRefusal(Shown(path))) {
      return *refusal + kKeptText;
    }
    const std::optional<std::string> bytes = platform::ReadWholeFile(path.string());
    std::optional<std::vector<JournalEntry>> entries;
    if (bytes) entries = ParseReportJournal(*bytes);
    if (!entries) {
      return "the journal " + Shown(path) +
             " cannot be read as the journal of an earlier merge into the reports (remove it "
             "once its reports are checked)" +
             kKeptText;
    }
    LeftJournal journal{path, std::move(*entries), {}};
    std::set<fs::path> others;
    for (const JournalEntry& entry : journal.entries) {
      const fs::path reportFolder = fs::path(entry.report).parent_path();
      std::error_code ec;
      const bool there = folders.count(reportFolder) || fs::is_directory(reportFolder, ec);
      // Journals written before folders were told apart name none.
      const bool same =
          there && (entry.folder.empty() || FolderIdentity(reportFolder.string()) == entry.folder);
      if (same) {
        if (!folders.count(reportFolder)) others.insert(reportFolder);
      } else if (journal.goneFolder.empty()) {
        journal.goneFolder = reportFolder;
        journal.replaced = there;
      }
    }
    // A journal whose merge is dropped needs no other folder locked.
    if (journal.goneFolder.empty()) more.insert(others.begin(), others.end());
    journals.push_back(std::move(journal));
  }
  return journals;
}

// Completes every report of a journal left by a killed merge: a report that
// lacks any of its records gets them, as the merge would have given them.
// The journal then goes. The reports completed are added to `completed`;
// nothing, or why a report could not be completed (the journal then stays).
std::optional<std::string> CompleteFromJournal(const LeftJournal& journal,
                                               std::vector<std::string>& completed) {
  for (const JournalEntry& entry : journal.entries) {
    const std::string report = Shown(entry.report);
    const std::optional<std::string> bytes = ReadReportFile(entry.report);
    const std::string why =
        " to complete it from the journal " + Shown(journal.path) + " of a merge that was stopped";
    if (!bytes) return "the report file " + report + " cannot be read" + why + kKeptText;
    const std::vector<std::string> lines = SplitLines(*bytes);
    const std::set<std::string> present(lines.begin(), lines.end());
    const bool lacking = std::any_of(entry.records.begin(), entry.records.end(),
                                     [&](const std::string& r) { return !present.count(r); });
    if (!lacking) continue;
    if (platform::IsReadOnly(entry.report)) {
      return "the report file " + report + " is read-only" + why + kKeptText;
    }
    if (!platform::WriteFileAtomic(entry.report, MergeReport(*bytes, entry.records))) {
      return "error writing " + report + ": " + platform::FileFailureReason(entry.report, errno) +
             why + kKeptText;
    }
    completed.push_back(report);
  }
  platform::RemoveFile(journal.path.string());
  return std::nullopt;
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// Locks the folders of the reports (paths) and completes what merges killed
// between their renames left there, or drops a merge whose folder is gone;
// what was done goes to `notes`. The reports' native paths go to `natives`,
// the locks to `locks`; nothing, or why no merge may go on.
std::optional<std::string> LockReportFolders(const std::vector<std::string>& paths,
                                             std::vector<fs::path>& natives,
                                             std::vector<std::unique_ptr<FolderLock>>& locks,
                                             std::vector<std::string>* notes) {
  // Each report by its folder's canonical path, so that every merge names a
  // folder alike.
  std::set<fs::path> folders;
  for (const std::string& path : paths) {
    try {
      std::error_code ec;
      const fs::path native = platform::ToNative(path);
      natives.push_back(fs::weakly_canonical(native.parent_path(), ec) / native.filename());
      folders.insert(natives.back().parent_path());
    } catch (const platform::PathError&) {
      return "the report file " + path + " has no place on a drive" + kKeptText;
    }
  }
  // Each folder once, in one order for every extractor, so that two of them
  // never wait for each other's folders. A journal of a killed merge that
  // names other folders has them locked too before it is completed.
  std::vector<LeftJournal> journals;
  for (;;) {
    locks.clear();
    for (const fs::path& folder : folders) {
      locks.push_back(std::make_unique<FolderLock>(folder));
      if (!locks.back()->held()) {
        return "the folder " + Shown(folder) + " cannot be locked" + kKeptText;
      }
    }
    std::set<fs::path> more;
    auto found = FindJournals(folders, more);
    if (auto* failure = std::get_if<std::string>(&found)) return *failure;
    journals = std::move(std::get<std::vector<LeftJournal>>(found));
    if (more.empty()) break;
    folders.insert(more.begin(), more.end());
  }
  const platform::StopSignalsHeld held;
  std::vector<std::string> completed, dropped;
  for (const LeftJournal& journal : journals) {
    if (!journal.goneFolder.empty()) {
      // Its reports there cannot be completed, nor, without them, can the
      // others be made to agree: the merge is dropped, and said so, rather
      // than stopping every later run at a folder that is not there.
      platform::RemoveFile(journal.path.string());
      const std::string which =
          journal.replaced ? ", which is another folder now (the one the run wrote to was "
                             "moved, renamed or removed, and this one made under its name): "
                           : ", which is gone (moved or renamed): ";
      dropped.push_back("the journal " + Shown(journal.path) +
                        " of a run stopped while it wrote the reports names the folder " +
                        Shown(journal.goneFolder) + "\\" + which +
                        "the reports are left as they are and may not all hold that run's " +
                        "lines (run its image again), and the journal is removed");
      continue;
    }
    if (std::optional<std::string> failure = CompleteFromJournal(journal, completed)) {
      return failure;
    }
  }
  if (!notes) return std::nullopt;
  notes->insert(notes->end(), dropped.begin(), dropped.end());
  if (!completed.empty()) {
    notes->push_back("a run stopped while it wrote the reports left its lines out of " +
                     Listed(completed) + ": they are put in from its journal, so that the " +
                     "reports agree");
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> CompleteStoppedMerges(const std::vector<std::string>& paths,
                                                 std::vector<std::string>* notes) {
  // A folder that is not there holds no journal.
  std::vector<std::string> present;
  for (const std::string& path : paths) {
    try {
      std::error_code ec;
      if (fs::is_directory(platform::ToNative(path).parent_path(), ec)) present.push_back(path);
    } catch (const platform::PathError&) {
    }
  }
  std::vector<fs::path> natives;
  std::vector<std::unique_ptr<FolderLock>> locks;
  return LockReportFolders(present, natives, locks, notes);
}

std::optional<std::string> MergeIntoReportFiles(const std::vector<ReportMerge>& merges,
                                                std::vector<std::string>* notes) {
  std::vector<std::string> paths;
  for (const ReportMerge& merge : merges) paths.push_back(merge.path);
  std::vector<fs::path> natives;
  std::vector<std::unique_ptr<FolderLock>> locks;
  if (std::optional<std::string> failure = LockReportFolders(paths, natives, locks, notes)) {
    return failure;
  }
  // From here on a stop request waits until the reports agree again.
  const platform::StopSignalsHeld held;
  std::vector<std::string> earlier;
  std::vector<bool> existed;
  for (const ReportMerge& merge : merges) {
    existed.push_back(platform::FileExists(merge.path));
    std::optional<std::string> bytes = ReadReportFile(merge.path);
    if (!bytes) return "the report file " + merge.path + " cannot be read" + kKeptText;
    // One the user made read-only is kept as it is, and so are the others.
    if (platform::IsReadOnly(merge.path)) {
      return "the report file " + merge.path + " is read-only" + kKeptText;
    }
    earlier.push_back(std::move(*bytes));
  }
  // The journal, beside the first report, makes the renames one step: a
  // merge killed between them is completed by the next.
  std::optional<std::string> journal;
  if (merges.size() > 1) {
    journal = (natives.front().parent_path() / kReportJournalName).string();
    std::vector<JournalEntry> entries;
    for (size_t i = 0; i < merges.size(); ++i) {
      entries.push_back({natives[i].string(), merges[i].records,
                         FolderIdentity(natives[i].parent_path().string())});
    }
    if (!platform::WriteFileAtomic(*journal, FormatReportJournal(entries))) {
      const int error = errno;
      const std::string shown = Shown(*journal);
      return platform::OutputRefusal(shown).value_or("error writing the journal " + shown + ": " +
                                                     platform::FileFailureReason(*journal, error)) +
             kKeptText;
    }
  }
  for (size_t i = 0; i < merges.size(); ++i) {
    if (platform::WriteFileAtomic(merges[i].path, MergeReport(earlier[i], merges[i].records))) {
      continue;
    }
    const int error = errno;
    // A folder, a FIFO or a device under a report's name is named as such,
    // not by the reason the system gives ("No such device").
    const std::string failure = platform::OutputRefusal(merges[i].path)
                                    .value_or("error writing " + merges[i].path + ": " +
                                              platform::FileFailureReason(merges[i].path, error));
    // The files are one report: none keeps lines the others lack. Each one
    // put back is checked; one that could not be is named.
    std::string notRestored;
    for (size_t j = 0; j < i; ++j) {
      const bool restored = existed[j] ? platform::WriteFileAtomic(merges[j].path, earlier[j])
                                       : platform::RemoveFile(merges[j].path);
      if (restored) continue;
      notRestored += (notRestored.empty() ? "" : "; ") + merges[j].path + " (" +
                     platform::FileFailureReason(merges[j].path, errno) + ")";
    }
    if (notRestored.empty()) {
      if (journal) platform::RemoveFile(*journal);
      return failure + kKeptText;
    }
    // The journal stays: the next merge into these reports completes the
    // others from it.
    return failure + "; it is kept as it is, but putting back the earlier bytes failed for " +
           notRestored +
           ": this image's lines are there and not in the other reports, until the next run "
           "of the extractor on them puts them into every report";
  }
  if (journal) platform::RemoveFile(*journal);
  return std::nullopt;
}

}  // namespace velmora::pipeline
