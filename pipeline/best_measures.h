// The extractor's work: from an image's MPC observation file (146-column
// records: the 80-column observation followed by its uncertainties) it keeps
// for each object the measure with the smallest total uncertainty and puts it
// into the report files.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmora::pipeline {

// The run options of the extractor's argument fields 4, 6 and 7.
struct ReportOptions {
  std::string observatoryCode;  // the MPC code (IsObservatoryCode), for columns 78-80
  char note = '-';              // column 14; '-' keeps the record's own note
  bool highPrecision = false;   // false: seconds cut to 2 (RA) and 1 (Dec) decimals
};

// A record that cannot be read, with its line number.
struct RecordError {
  int line;
  std::string message;
};

// The best record (146 columns, without its line end) of each object, in the
// order the objects first appear. Records with blank names are skipped. A
// record shorter than 92 columns gives an error and no records.
std::vector<std::string> SelectBestMeasures(const std::string& mpcFileBytes,
                                            std::optional<RecordError>& error);

// What tells one observation from another in a report: the designation
// (columns 1-12) and the date (columns 16-32).
std::string ObservationKey(const std::string& record);

// The total uncertainty of a record in arcsec (right ascension and
// declination in quadrature); nothing when a field is unreadable.
std::optional<double> TotalUncertainty(const std::string& record);

// The standard 80-column precision of a record's position: seconds of right
// ascension to 2 decimals, of declination to 1, rounded with carry.
void RoundToStandardPrecision(std::string& record);

// The report form of a record: note and observatory code put in (the code
// the plate reduction wrote is a placeholder, always replaced), positions
// rounded to the standard precision unless high precision is asked for. With
// withUncertainties the whole record, else its 80 observation columns.
std::string ReportRecord(std::string record, const ReportOptions& options, bool withUncertainties);

// Adds report records to a report file's bytes: a record of the same object
// at the same time (columns 1-12 and 16-32) replaces the earlier one in
// place; others are appended. Lines end with CR LF.
std::string MergeReport(const std::string& existing, const std::vector<std::string>& records);

// The bytes of a report file: empty when it does not exist yet, nothing when
// it exists but cannot be read.
std::optional<std::string> ReadReportFile(const std::string& path);

// Merges records into a report file, holding a lock on its folder so that
// extractors running at once for several images never lose each other's
// lines, and replacing the file whole. False when it cannot be written, or
// cannot be read (it is then left as it is).
bool MergeIntoReportFile(const std::string& path, const std::vector<std::string>& records);

// The records one report file gets.
struct ReportMerge {
  std::string path;
  std::vector<std::string> records;
};

// Merges into several report files as one: with every folder locked, all
// are read, then rewritten; when one cannot be read nothing is written, and
// when one cannot be written those already rewritten get their earlier
// bytes back. Why it failed and what each report holds now ("the report
// file ... cannot be read; nothing written, ..."; a report whose earlier
// bytes could not be put back is named), or nothing when every file holds
// its records.
//
// The rewrites are one step however the process ends: the stop signals
// (SIGTERM ...) are held off until the last report is written, and a merge
// killed outright between two rewrites (kill -9) leaves its journal
// (report_journal.h), from which the next merge into any report of its
// folders completes the others first. A journal that names a folder that is
// gone (moved or renamed since) cannot be completed: its merge is dropped
// and the journal removed, so that later merges go on. What was completed
// or dropped is added to `notes`, one message each ("a run stopped while it
// wrote the reports left its lines out of ...", "the journal ... names the
// folder ..., which is gone ...").
std::optional<std::string> MergeIntoReportFiles(const std::vector<ReportMerge>& merges,
                                                std::vector<std::string>* notes = nullptr);

// Only the completion of what killed merges left (see above) in the folders
// of the report files: for an extractor run that has no records to merge.
std::optional<std::string> CompleteStoppedMerges(const std::vector<std::string>& paths,
                                                 std::vector<std::string>* notes = nullptr);

}  // namespace velmora::pipeline
