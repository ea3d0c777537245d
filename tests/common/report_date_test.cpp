// The report date of an EXPOSURE line: the middle of the exposure, as the
// plate reduction writes it in columns 16-32 of every report line (the
// reduction's own output for these lines is checked in
// tests/reduction/gridfix_program_test.cpp).
#include "common/report_date.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using velmora::common::ReportDateOfExposureLine;

TEST(ReportDate, TheMiddleOfTheExposureAsTheReportWritesIt) {
  struct Case {
    const char* line;
    std::optional<std::string> date;
  };
  const std::vector<Case> cases = {
      {"Exposure      2026-03-14 21:30:00.00  060.0", "2026 03 14.896181"},
      // 21:30:07.37 plus half of 60.5 s is 21:30:37.62.
      {"Exposure      2026-03-14 21:30:07.37  060.5", "2026 03 14.896269"},
      // Past midnight at the end of January.
      {"EXPOSURE      2024 01 31 23 59 50.0   60.0", "2024 02 01.000231"},
      // Without an exposure the start is the middle.
      {"Exposure      2024-03-01 21:30:00", "2024 03 01.895833"},
      {"Exposure      2024-03-01 24:30:00  060.0", std::nullopt},
      {"Exposure", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ReportDateOfExposureLine(c.line), c.date);
  }
}

}  // namespace
