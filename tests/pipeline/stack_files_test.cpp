#include "pipeline/stack_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "descriptor_keeper.h"
#include "pipeline/stack_output.h"
#include "pipeline/work_file_lock.h"
#include "platform/scripted_message_service.h"
#include "temp_drive.h"

using namespace velmora::pipeline;
using velmora::platform::ScopedScriptedMessages;
using velmora::testing::TempDrive;

namespace {

std::string NumberedLines(int first, int count) {
  std::string text;
  for (int i = first; i < first + count; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

TEST(StackFiles, ReferenceNameIsTheFirstLineWithoutItsEnd) {
  EXPECT_EQ(StackReferenceName("D:\\obs\\img01"), "D:\\obs\\img01");
  EXPECT_EQ(StackReferenceName("D:\\obs\\img01\r\nmore"), "D:\\obs\\img01");
  EXPECT_EQ(StackReferenceName(std::string(300, 'a')), std::string(254, 'a'));
  EXPECT_EQ(StackReferenceName(""), "");
}

TEST(StackFiles, TailIsEverythingAfterTheEighthLine) {
  EXPECT_EQ(StackTail(NumberedLines(1, 10)), NumberedLines(9, 2));
  EXPECT_EQ(StackTail(NumberedLines(1, 8)), "");
  EXPECT_EQ(StackTail(NumberedLines(1, 3)), "");
  EXPECT_EQ(StackTail(NumberedLines(1, 8) + "no end"), "no end");
  // A tail longer than any fixed buffer is kept whole.
  std::string longTail(50000, 'x');
  EXPECT_EQ(StackTail(NumberedLines(1, 8) + longTail), longTail);
}

TEST(StackFiles, RebuildSplicesTheReferenceFilesWithTheStackMeasures) {
  TempDrive drive;
  ScopedScriptedMessages messages;
  drive.Write("ref/img01.ast", "REF AST\r\n");
  drive.Write("ref/img01.cnt", "REF CNT 1\r\nREF CNT 2\r\n");
  drive.Write("stack/stack.ref", "C:\\ref\\img01");
  drive.Write("stack/stack.cnt", NumberedLines(1, 8) + "object A\r\nobject B\r\n");
  ASSERT_TRUE(RebuildStackFiles("C:\\stack\\"));
  EXPECT_EQ(drive.Read("stack/stack.ast"), "REF AST\r\nobject A\r\nobject B\r\n");
  EXPECT_EQ(drive.Read("stack/stack.cnt"), "REF CNT 1\r\nREF CNT 2\r\nobject A\r\nobject B\r\n");
  EXPECT_TRUE(messages->texts().empty());
}

TEST(StackFiles, RebuildFailuresNameTheFileAndKeepWhatIsThere) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::string message;
  };
  const std::string cnt = NumberedLines(1, 9);
  const Case cases[] = {
      {{{"stack/stack.cnt", cnt}}, "C:\\stack\\stack.ref not found"},
      {{{"stack/stack.ref", "C:\\ref\\img01"}}, "C:\\stack\\stack.cnt not found"},
      {{{"stack/stack.ref", "C:\\ref\\img01"}, {"stack/stack.cnt", cnt}},
       "error read   C:\\ref\\img01.ast"},
      {{{"stack/stack.ref", "C:\\ref\\img01"}, {"stack/stack.cnt", cnt}, {"ref/img01.ast", "A"}},
       "error read   C:\\ref\\img01.cnt"},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    ScopedScriptedMessages messages;
    for (const auto& [path, bytes] : c.files) drive.Write(path, bytes);
    EXPECT_FALSE(RebuildStackFiles("C:\\stack\\"));
    EXPECT_EQ(messages->texts(), std::vector<std::string>{c.message});
    std::string before;
    for (const auto& [path, bytes] : c.files) {
      if (path == "stack/stack.cnt") before = bytes;
    }
    EXPECT_EQ(drive.Read("stack/stack.cnt"), before) << c.message;
    EXPECT_EQ(drive.Read("stack/stack.ast"), "") << c.message;
  }
}

// While a run of the stacked image holds its work files, neither they nor
// the stack's reference and star match files are written.
TEST(StackFiles, NothingOfTheStackIsWrittenUnderAnotherRun) {
  TempDrive drive;
  ScopedScriptedMessages messages;
  drive.Write("ref/img01.ast", "REF AST\r\n");
  drive.Write("ref/img01.cnt", "REF CNT\r\n");
  drive.Write("ref/img01.shf", NumberedLines(1, 8));
  drive.Write("stack/stack.ref", "C:\\ref\\img01");
  drive.Write("stack/stack.cnt", NumberedLines(1, 9));
  auto lock = std::make_unique<WorkFileLock>("C:\\stack\\", "stack");
  velmora::testing::DescriptorKeeper run(lock->descriptors());
  lock.reset();
  const std::string inUse =
      "The work files of C:\\stack\\stack are in use by a run that has not "
      "ended: C:\\stack\\";
  EXPECT_FALSE(RebuildStackFiles("C:\\stack\\"));
  EXPECT_FALSE(WriteStackReferenceFile("C:\\stack\\", "other"));
  EXPECT_FALSE(WriteStackMatchFile("C:\\stack\\", "..\\ref\\img01"));
  EXPECT_EQ(messages->texts(),
            (std::vector<std::string>{
                inUse + "stack.ast was not written. Try again once that run has ended.",
                inUse + "stack.ref was not written. Try again once that run has ended.",
                inUse + "stack.shf was not written. Try again once that run has ended."}));
  EXPECT_EQ(drive.Read("stack/stack.cnt"), NumberedLines(1, 9));
  EXPECT_EQ(drive.Read("stack/stack.ref"), "C:\\ref\\img01");
  EXPECT_FALSE(std::filesystem::exists(drive.root() / "stack" / "stack.ast"));
  EXPECT_FALSE(std::filesystem::exists(drive.root() / "stack" / "stack.shf"));
  run.End();
  EXPECT_TRUE(RebuildStackFiles("C:\\stack\\"));
}

}  // namespace
