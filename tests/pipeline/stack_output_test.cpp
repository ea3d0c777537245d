#include "pipeline/stack_output.h"

#include <gtest/gtest.h>

#include "pipeline/stack_files.h"
#include "platform/scripted_message_service.h"
#include "temp_drive.h"

using namespace velmora::pipeline;
using velmora::platform::ScopedScriptedMessages;
using velmora::testing::TempDrive;

namespace {

// Eight lines: an image name, six header lines and one star line.
const char* const kReferenceMatchFile =
    "img01.fits\r\nExposure line\r\nCenter line\r\nAxis line\r\ncamera line\r\nchip line\r\n"
    "seventh\r\nstar 1\r\n";

TEST(StackOutput, MatchFileNamesTheStackAndKeepsTheSixHeaderLines) {
  // The first line becomes stack.fit and the next six lines are kept, so seven of the eight lines
  // come out and "star 1" is dropped.
  EXPECT_EQ(*StackMatchFileText(kReferenceMatchFile),
            "stack.fit\r\nExposure line\r\nCenter line\r\nAxis line\r\ncamera line\r\n"
            "chip line\r\nseventh\r\n");
  // Line ends of a bare line feed become CR LF; a first line with blanks is
  // replaced whole.
  EXPECT_EQ(*StackMatchFileText("my image.fits\n2\n3\n4\n5\n6\n7\n"),
            "stack.fit\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n");
  // Three lines are fewer than the seven needed, so no text is returned.
  EXPECT_FALSE(StackMatchFileText("img.fits\r\n2\r\n3\r\n").has_value());
}

TEST(StackOutput, ReferenceFileIsReadBackAsTheReferenceName) {
  TempDrive drive;
  ScopedScriptedMessages messages;
  drive.Write("obs/img01.fits", "image");
  // The reference is stored without an extension, as folder plus base name, and StackReferenceName
  // reads that text back unchanged.
  ASSERT_TRUE(WriteStackReferenceFile("C:\\obs\\", "img01"));
  EXPECT_EQ(drive.Read("obs/stack.ref"), "C:\\obs\\img01");
  EXPECT_EQ(StackReferenceName(drive.Read("obs/stack.ref")), "C:\\obs\\img01");
  EXPECT_TRUE(messages->texts().empty());
}

TEST(StackOutput, StackMatchFileFromTheReferenceAndItsFailures) {
  {
    TempDrive drive;
    ScopedScriptedMessages messages;
    drive.Write("obs/img01.shf", kReferenceMatchFile);
    ASSERT_TRUE(WriteStackMatchFile("C:\\obs\\", "img01"));
    EXPECT_EQ(drive.Read("obs/stack.shf").substr(0, 11), "stack.fit\r\n");
  }
  {
    TempDrive drive;
    ScopedScriptedMessages messages;
    // Without img01.shf the call fails and names the missing file, and stack.shf reads back empty.
    EXPECT_FALSE(WriteStackMatchFile("C:\\obs\\", "img01"));
    EXPECT_EQ(messages->texts(), std::vector<std::string>{"C:\\obs\\img01.shf not found"});
    EXPECT_EQ(drive.Read("obs/stack.shf"), "");
  }
}

}  // namespace
