#include "pipeline/report_journal.h"

#include <gtest/gtest.h>

namespace velmora::pipeline {
namespace {

// Paths and records hold any byte, line ends and blanks included: the
// journal gives each its length.
TEST(ReportJournal, ReadsBackWhatItHolds) {
  const std::vector<JournalEntry> entries = {
      {"/data/drive c/CODE/mpc.mpc", {"K19A12B  C2023 05 12.88", "a record\nwith a line end "}},
      {"/obs/mpc_local.mpc", {}},
      {"/obs/mpc_localx.mpc", {std::string("\0\r", 2)}}};
  const std::optional<std::vector<JournalEntry>> read =
      ParseReportJournal(FormatReportJournal(entries));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ((*read)[i].report, entries[i].report);
    EXPECT_EQ((*read)[i].records, entries[i].records);
  }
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
