/*
 * Tests turn a settings record into the MPC header text and write it to disk through
 * EnsureMpcHeaderFile and RewriteMpcHeaderFile, on a TempDrive whose root is read as C:\. Ensure
 * writes only when no file exists. Rewrite always replaces the file and takes its NET line from
 * the reference catalogue number.
 */
#include "app/core/mpc_header_file.h"

#include <gtest/gtest.h>

#include "temp_drive.h"

using namespace velmora::app;
using velmora::testing::TempDrive;

namespace {

SettingsRecord Defaults() {
  SettingsRecord record;
  SetDefaultSettings(record, "C:\\obs");
  return record;
}

TEST(MpcHeaderFile, DefaultSettingsGiveTheSevenLines) {
  EXPECT_EQ(MpcHeaderText(Defaults()),
            "COD 130\r\n"
            "OBS ---\r\n"
            "MEA ---\r\n"
            "CON ---\r\n"
            "TEL ---\r\n"
            "AC2 -@-\r\n"
            "NET GAIA-DR3\r\n");
}

// An empty e-mail still leaves the space after AC2, and leading or trailing blanks in the observer
// name survive.
TEST(MpcHeaderFile, TextsAreWrittenAsStoredWithoutTrimming) {
  SettingsRecord record = Defaults();
  record.observer.Set(" A. Observer  ");
  record.email.Set("");
  record.catalogName.Set("own list");
  std::string text = MpcHeaderText(record);
  EXPECT_NE(text.find("OBS  A. Observer  \r\n"), std::string::npos);
  EXPECT_NE(text.find("AC2 \r\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("NET own list\r\n"));
}

TEST(MpcHeaderFile, EnsureCreatesAMissingFileAndLeavesAnExistingOne) {
  TempDrive drive;
  EXPECT_TRUE(EnsureMpcHeaderFile("C:\\header.mpc", Defaults()));
  EXPECT_EQ(drive.Read("header.mpc"), MpcHeaderText(Defaults()));

  std::filesystem::remove(drive.root() / "header.mpc");
  // A file differing only in letter case counts as present: its content stays and no lower-case
  // copy appears.
  drive.Write("HEADER.MPC", "COD 999\r\n");
  SettingsRecord other = Defaults();
  other.observatoryCode.Set("C95");
  EXPECT_TRUE(EnsureMpcHeaderFile("C:\\header.mpc", other));
  EXPECT_EQ(drive.Read("HEADER.MPC"), "COD 999\r\n");
  EXPECT_FALSE(std::filesystem::exists(drive.root() / "header.mpc"));
}

TEST(MpcHeaderFile, EnsureReportsAFileThatCannotBeCreated) {
  TempDrive drive;
  EXPECT_FALSE(EnsureMpcHeaderFile("C:\\no such folder\\header.mpc", Defaults()));
}

TEST(MpcHeaderFile, RewriteChoosesTheNetLineByTheReferenceCatalogue) {
  const std::string six = "COD 130\r\nOBS ---\r\nMEA ---\r\nCON ---\r\nTEL ---\r\nAC2 -@-\r\n";
  // Catalogues 0 and 4 drop the NET line and the others map to fixed names. The stored catalogue
  // name is ignored here, unlike in MpcHeaderText.
  struct Case {
    int catalog;
    std::string net;
  } cases[] = {{0, ""}, {1, "NET PPMXL\r\n"},   {2, "NET ???\r\n"}, {3, "NET GAIA-DR3\r\n"},
               {4, ""}, {5, "NET GAIA-DR3\r\n"}};
  TempDrive drive;
  for (const Case& c : cases) {
    SettingsRecord record = Defaults();
    record.referenceCatalog = c.catalog;
    record.catalogName.Set("stale name");
    EXPECT_TRUE(RewriteMpcHeaderFile("C:\\header.mpc", record));
    EXPECT_EQ(drive.Read("header.mpc"), six + c.net) << c.catalog;
  }
}

}  // namespace
