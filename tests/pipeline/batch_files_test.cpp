#include "pipeline/batch_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmora::pipeline;

namespace {

// The expected files are written out literally, one string per line, so that
// every blank is visible here and none is computed.
std::string Lines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

ChainBatchInput Sample() {
  ChainBatchInput input;
  input.driveText = "D:";
  input.imageFolder = "D:\\obs\\";
  input.name = "m1";
  input.spotwellPath = "C:\\astro\\Spotwell.exe";
  input.gridfixPath = "C:\\astro\\Gridfix2.exe";
  input.startFolder = "C:\\work\\";
  input.extractorArguments = "m1.mpc C:\\work\\mpc.mpc mpc_local.mpc 568 mpc_localx.mpc - x 1";
  return input;
}

TEST(BatchFiles, KeyboardAnswerFileIsOneHundredCarriageReturns) {
  std::string bytes = KeyboardAnswerBytes();
  EXPECT_EQ(bytes.size(), 100u);
  EXPECT_EQ(bytes.find_first_not_of('\r'), std::string::npos);
}

TEST(BatchFiles, ProgramFolderRule) {
  struct Case {
    std::string path, folder;
  };
  for (const Case& c :
       {Case{"C:\\astro\\Spotwell.exe", "C:\\astro\\"}, Case{"C:\\Spotwell.exe", "C:\\"},
        Case{"C:\\a\\b\\c.exe", "C:\\a\\b\\"}, Case{"C:\\a\\", "C:\\a\\"},
        Case{"Spotwell.exe", "Spo"}, Case{"C:", "C:"}, Case{"", ""}, Case{"ab\\", "ab\\"}}) {
    EXPECT_EQ(ProgramFolder(c.path), c.folder) << c.path;
  }
}

TEST(BatchFiles, Parameters) {
  EXPECT_EQ(BatchParameters(false, "C:\\astro\\"), " < C:\\astro\\Blank.txt");
  EXPECT_EQ(BatchParameters(true, "C:\\astro\\"), " ");
  EXPECT_EQ(BatchParameters(false, "C:\\my astro\\"), " < \"C:\\my astro\\Blank.txt\"");
}

TEST(BatchFiles, CentroidStep1ByteExact) {
  EXPECT_EQ(
      CentroidStep1Batch("D:\\obs\\", "m1", "C:\\astro\\Spotwell.exe"),
      Lines({"echo off                 ", "cls                      ", "D:", "cd D:\\obs\\      ",
             "del m1.cnt     ", "del m1.00.cnt  ", "cls                      ",
             "echo  Centroid (step 1) processing file    m1.shf ",
             "echo  ---------------------------------------- ", "C:\\astro\\Spotwell.exe m1.shf   ",
             "echo ----------- end Centroid first step  ---- ", "pause    "}));
}

TEST(BatchFiles, CentroidStep2ByteExact) {
  EXPECT_EQ(CentroidStep2Batch("m1", "C:\\astro\\Spotwell.exe"),
            Lines({"echo off ", "cls      ", "echo  Centroid (step 2) processing file   m1.cnt ",
                   "echo  ----------------------------------- ",
                   "C:\\astro\\Spotwell.exe m1.cnt   ", "copy m1.cnt m1.00.cnt  ",
                   "echo ----------- end ricentroid step 2 --- ", "pause    "}));
}

TEST(BatchFiles, ImageBatchByteExact) {
  EXPECT_EQ(ImageBatch(Sample()),
            Lines({"echo off                 ",
                   "cls                      ",
                   "D:",
                   "cd D:\\obs\\      ",
                   "del m1.mpc     ",
                   "del m1.cnt     ",
                   "del m1.00.cnt  ",
                   "cls                      ",
                   "echo  Centroid (step 1) processing file    m1.shf ",
                   "echo  ---------------------------------------- ",
                   "C:\\astro\\Spotwell.exe m1.shf   ",
                   "echo ----------- end Centroid first step  ---- ",
                   "pause    ",
                   "echo off ",
                   "cls      ",
                   "echo  Centroid (step 2) processing file   m1.cnt ",
                   "echo  ----------------------------------- ",
                   "C:\\astro\\Spotwell.exe m1.cnt   ",
                   "copy m1.cnt m1.00.cnt  ",
                   "echo ----------- end ricentroid step 2 --- ",
                   "pause    ",
                   "cls   ",
                   "echo DELETE ROWS WITH ERRORS TO FILE:  m1.ast ",
                   "echo  ---------------------------------------- ",
                   "C:\\work\\pellucor2.dll m1.ast ",
                   "echo ----------------------------------------- ",
                   "echo ----------- end processing--------------- ",
                   "pause    ",
                   "echo off   ",
                   "cls        ",
                   "echo Astrometry file   m1.ast",
                   "echo  ---------------------------------------- ",
                   "C:\\astro\\Gridfix2.exe m1.ast ",
                   "echo ----------- end astrometry -------------- ",
                   "pause    ",
                   "copy m1.ast m1_old.ast  ",
                   "echo off ",
                   "cls       ",
                   "echo EXTRACT BEST MISURE TO:  m1.mpc",
                   "echo  ---------------------------------------- ",
                   "C:\\work\\pellucor1.dll m1.mpc C:\\work\\mpc.mpc mpc_local.mpc 568 "
                   "mpc_localx.mpc - x 1",
                   "echo ----------------------------------------- ",
                   "echo ----------- end processing--------------- "}));
}

TEST(BatchFiles, ImageBatchSharesTheCentroidLines) {
  std::string image = ImageBatch(Sample());
  std::string step1 = CentroidStep1Batch("D:\\obs\\", "m1", "C:\\astro\\Spotwell.exe");
  std::string step2 = CentroidStep2Batch("m1", "C:\\astro\\Spotwell.exe");
  // Lines 1-4 and 6-13 are centroid1.bat, lines 14-21 centroid2.bat.
  EXPECT_NE(image.find(step2), std::string::npos);
  size_t afterCd = step1.find("del m1.cnt");
  EXPECT_EQ(image.substr(0, afterCd), step1.substr(0, afterCd));
  EXPECT_NE(image.find(step1.substr(afterCd)), std::string::npos);
}

TEST(BatchFiles, AstrometryBatchByteExact) {
  EXPECT_EQ(AstrometryBatch(Sample()),
            Lines({"echo off ",
                   "cls  ",
                   "D:",
                   "cd D:\\obs\\      ",
                   "cls ",
                   "echo DELETE ROWS WITH ERRORS TO FILE:  m1.ast ",
                   "echo  ---------------------------------------- ",
                   "C:\\work\\pellucor2.dll m1.ast ",
                   "echo ----------------------------------------- ",
                   "echo ----------- end processing--------------- ",
                   "pause  ",
                   "echo off  ",
                   "cls       ",
                   "echo Astrometry file   m1.ast",
                   "echo  ---------------------------------------- ",
                   "C:\\astro\\Gridfix2.exe m1.ast ",
                   "echo ----------- end astrometry -------------- ",
                   "pause    ",
                   "copy m1.ast m1_old.ast  ",
                   "echo off  ",
                   "cls        ",
                   "echo EXTRACT BEST MISURE TO:  m1.mpc",
                   "echo  ---------------------------------------- ",
                   "C:\\work\\pellucor1.dll m1.mpc C:\\work\\mpc.mpc mpc_local.mpc 568 "
                   "mpc_localx.mpc - x 1",
                   "echo ----------------------------------------- ",
                   "echo ----------- end processing--------------- "}));
}

TEST(BatchFiles, ExtractorArgumentFields) {
  struct Case {
    ExtractorOptions options;
    std::string text;
  };
  const std::string head = "m1.mpc C:\\work\\mpc.mpc mpc_local.mpc ";
  const Case cases[] = {
      {{"568", '-', false, false, "GAIA-DR3"}, head + "568 mpc_localx.mpc - x 1"},
      {{"568", 'K', true, false, "GAIA-DR3"}, head + "568 mpc_localx.mpc K H 1"},
      {{"56", '-', false, false, "GAIA-DR3"}, head + "xxx mpc_localx.mpc - x 1"},
      {{"5680", '-', false, false, "GAIA-DR3"}, head + "xxx mpc_localx.mpc - x 1"},
      {{"568", '-', false, true, "GAIA-DR3"}, head + "568 mpc_localx.mpc - x 2"},
      {{"568", '-', false, true, "UCAC4"}, head + "568 mpc_localx.mpc - x C"},
      {{"568", '-', false, false, "gaia"}, head + "568 mpc_localx.mpc - x x"},
      {{"568", '-', false, false, ""}, head + "568 mpc_localx.mpc - x x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractorArgumentText("m1", "C:\\work\\mpc.mpc", c.options), c.text);
  }
  EXPECT_EQ(GridfixPathForOrder(1, "a", "b", "c"), "a");
  EXPECT_EQ(GridfixPathForOrder(2, "a", "b", "c"), "b");
  EXPECT_EQ(GridfixPathForOrder(3, "a", "b", "c"), "c");
}

TEST(BatchFiles, NamesWithBlanksAreQuotedWhereTheyAreFiles) {
  ChainBatchInput input = Sample();
  input.imageFolder = "D:\\my obs\\";
  input.name = "m 1";
  input.startFolder = "C:\\my work\\";
  std::string bytes = ImageBatch(input);
  for (const char* line :
       {"cd \"D:\\my obs\\\"      \r\n", "del \"m 1.mpc\"     \r\n",
        "C:\\astro\\Spotwell.exe \"m 1.shf\"   \r\n", "copy \"m 1.cnt\" \"m 1.00.cnt\"  \r\n",
        "\"C:\\my work\\pellucor2.dll\" \"m 1.ast\" \r\n",
        "echo  Centroid (step 1) processing file    m 1.shf \r\n"}) {
    EXPECT_NE(bytes.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(ExtractorArgumentText("m 1", "C:\\my work\\mpc.mpc", {}),
            "\"m 1.mpc\" \"C:\\my work\\mpc.mpc\" mpc_local.mpc xxx mpc_localx.mpc - x x");
}

TEST(BatchFiles, InterpreterSyntaxInNamesIsRefusedBeforeAnythingIsBuilt) {
  for (std::string bad :
       {"a&b", "a|b", "a<b", "a>b", "a\"b", "50%", "a^b", "a\rb", "a\nb", "*", "m?", "*.fit"}) {
    ChainBatchInput input = Sample();
    input.name = bad;
    EXPECT_THROW(ImageBatch(input), BatchTextError) << bad;
    EXPECT_THROW(AstrometryBatch(input), BatchTextError) << bad;
    EXPECT_THROW(CentroidStep1Batch("D:\\obs\\", bad, "C:\\S.exe"), BatchTextError) << bad;
    EXPECT_THROW(CentroidStep1Batch("D:\\" + bad + "\\", "m1", "C:\\S.exe"), BatchTextError);
    EXPECT_THROW(CentroidStep2Batch("m1", "C:\\" + bad + "\\S.exe"), BatchTextError) << bad;
    EXPECT_THROW(ExtractorArgumentText(bad, "C:\\mpc.mpc", {}), BatchTextError) << bad;
    input = Sample();
    input.startFolder = "C:\\" + bad + "\\";
    EXPECT_THROW(ImageBatch(input), BatchTextError) << bad;
  }
  try {
    CentroidStep2Batch("R&D", "C:\\S.exe");
    FAIL();
  } catch (const BatchTextError& error) {
    EXPECT_STREQ(error.what(),
                 "The image name \"R&D\" holds the character '&', which the command interpreter "
                 "reads as syntax. Rename it and try again.");
  }
  try {
    CentroidStep1Batch("D:\\obs\\", "*", "C:\\S.exe");
    FAIL();
  } catch (const BatchTextError& error) {
    EXPECT_STREQ(error.what(),
                 "The image name \"*\" holds the character '*', which the command interpreter "
                 "reads as syntax. Rename it and try again.");
  }
  // The programs would take "-m1.shf" for an option; a '-' further on is
  // plain text, and so is a folder's.
  ChainBatchInput input = Sample();
  input.name = "-m1";
  EXPECT_THROW(ImageBatch(input), BatchTextError);
  EXPECT_THROW(CentroidStep2Batch("-m1", "C:\\S.exe"), BatchTextError);
  EXPECT_THROW(ExtractorArgumentText("-m1", "C:\\mpc.mpc", {}), BatchTextError);
  EXPECT_NO_THROW(CentroidStep1Batch("D:\\-obs\\", "m-1", "C:\\S.exe"));
}

TEST(ImageBatchFileNames, EveryImageOfARunGetsItsOwn) {
  using V = std::vector<std::string>;
  EXPECT_EQ(ImageBatchFileNames({"m1", "m2"}), (V{"m1.bat", "m2.bat"}));
  EXPECT_EQ(ImageBatchFileNames({"m1", "M1", "m1"}), (V{"m1.bat", "M1_2.bat", "m1_3.bat"}));
  // A numbered name that is another image's own is passed over.
  EXPECT_EQ(ImageBatchFileNames({"m1", "m1", "m1_2"}), (V{"m1.bat", "m1_3.bat", "m1_2.bat"}));
  EXPECT_EQ(ImageBatchFileNames({}), V{});
}

}  // namespace
