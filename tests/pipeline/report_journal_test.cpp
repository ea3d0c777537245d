#include "pipeline/report_journal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace velmora::pipeline {
namespace {

// Paths and records hold any byte, line ends and blanks included: the
// journal gives each its length.
TEST(ReportJournal, ReadsBackWhatItHolds) {
  const std::vector<JournalEntry> entries = {
      {"/data/drive c/CODE/mpc.mpc",
       {"K19A12B  C2023 05 12.88", "a record\nwith a line end "},
       "8:1 1835 1765000000.5"},
      {"/obs/mpc_local.mpc", {}, "8:2 12"},
      {"/obs/mpc_localx.mpc", {std::string("\0\r", 2)}}};
  const std::optional<std::vector<JournalEntry>> read =
      ParseReportJournal(FormatReportJournal(entries));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ((*read)[i].report, entries[i].report);
    EXPECT_EQ((*read)[i].records, entries[i].records);
    EXPECT_EQ((*read)[i].folder, entries[i].folder);
  }
  // A journal written before folders were told apart names none.
  const std::string older = "velmora report journal 1\nreport 5 /a/mp\nrecord 2 r1\nend\n";
  const std::optional<std::vector<JournalEntry>> read2 = ParseReportJournal(older);
  ASSERT_TRUE(read2);
  ASSERT_EQ(read2->size(), 1u);
  EXPECT_EQ((*read2)[0].records, std::vector<std::string>{"r1"});
  EXPECT_EQ((*read2)[0].folder, "");
}

// A folder keeps its identity when it is moved; another made under its
// name has another, and one that is not there has none.
TEST(ReportJournal, AFolderIsToldFromAnotherUnderItsName) {
  namespace fs = std::filesystem;
  const fs::path root =
      fs::temp_directory_path() / ("journal_folders_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "night");
  const std::string before = FolderIdentity((root / "night").string());
  ASSERT_NE(before, "");
  fs::rename(root / "night", root / "archive");
  EXPECT_EQ(FolderIdentity((root / "archive").string()), before);
  EXPECT_EQ(FolderIdentity((root / "night").string()), "");
  fs::create_directory(root / "night");
  EXPECT_NE(FolderIdentity((root / "night").string()), before);
  fs::remove_all(root);
}

// A journal cut short, or a file of that name that this system did not
// write, is no journal: nothing would be completed from it.
TEST(ReportJournal, WhatIsNoWholeJournalIsNotRead) {
  const std::string whole = FormatReportJournal({{"/obs/mpc_local.mpc", {"a record"}}});
  for (size_t size = 0; size < whole.size(); ++size) {
    EXPECT_FALSE(ParseReportJournal(whole.substr(0, size))) << size;
  }
  for (const std::string& bytes :
       {std::string("my notes on the reports\n"), whole + "more", FormatReportJournal({}),
        whole.substr(0, whole.find("record 8")) + "record 9 a record\nend\n",
        whole.substr(0, whole.find("record 8")) + "record 8x a record\nend\n"}) {
    EXPECT_FALSE(ParseReportJournal(bytes)) << bytes;
  }
}

}  // namespace
}  // namespace velmora::pipeline
