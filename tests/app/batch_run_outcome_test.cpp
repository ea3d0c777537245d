// What the desktop tells of a run once it has ended: the outcome the run
// took while it held its image, or that it was stopped.
#include "app/core/batch_run_outcome.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "pipeline/batch_failure_report.h"
#include "pipeline/batch_run_folder.h"
#include "pipeline/chain_run_outcome.h"
#include "temp_drive.h"

using namespace velmora::app;
using velmora::testing::TempDrive;
namespace pipeline = velmora::pipeline;

namespace {

const std::string kLine =
    "     VLM0001  C2026 03 14.89618 12 31.19 +12 33 40.5          15.0 R      C51";

StartedBatch ChainBatch() {
  StartedBatch batch;
  batch.title = "night1_01";
  batch.chain = true;
  batch.batchPath = "C:\\CODE\\runs\\r\\night1_01.bat";
  batch.input.imageFolder = "C:\\night1\\";
  batch.input.name = "night1_01";
  return batch;
}

std::string ChainStatus(int exitStatus, const pipeline::ChainRunOutcome& outcome) {
  return pipeline::FormatRunStatus(exitStatus, "") + pipeline::FormatChainOutcome(outcome);
}

// The outcome comes from the run's status alone: the image's files, which
// a later run may have changed or deleted since (here there are none), are
// not read again.
TEST(BatchRunOutcome, TheOutcomeIsTheOneTheRunTookWhileItHeldItsImage) {
  TempDrive drive;
  const StartedBatch batch = ChainBatch();
  const std::string log = "  log: C:\\CODE\\runs\\r\\night1_01.log\n";
  pipeline::ChainRunOutcome run;
  run.reportLines = {kLine};
  BatchOutcome outcome = DescribeEndedBatch(batch, {ChainStatus(0, run), false});
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.text, "night1_01: measured, 1 MPC line in C:\\night1\\mpc_local.mpc\n  " +
                              kLine + "\n" + log);

  // A line that failed beside the one collected is named; the image still
  // counts as measured.
  run.failures = {"batch line 36 failed (Access is denied: C:\\night1\\night1_01_old.ast)"};
  outcome = DescribeEndedBatch(batch, {ChainStatus(1, run), false});
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.text, "night1_01: measured, 1 MPC line in C:\\night1\\mpc_local.mpc\n  " +
                              kLine + "\n  but: " + run.failures[0] + "\n" + log);

  run.reportLines.clear();
  run.failures = {"centroid step 2 failed (exit status 0 without writing night1_01.ast)"};
  outcome = DescribeEndedBatch(batch, {ChainStatus(1, run), false});
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.text, "night1_01: FAILED: " + run.failures[0] + "\n" + log);
  EXPECT_EQ(DescribeEndedBatches({outcome}, true), outcome.text + "0 of 1 image measured\n");

  // What the extractor said beyond the image (reports it completed) comes
  // with it, read back from the status as it was, failed or measured.
  const std::string note =
      "pellucor1: a run stopped while it wrote the reports left its lines out of "
      "C:\\night1\\mpc_localx.mpc: they are put in from its journal, so that the reports agree";
  run.notes = {note};
  EXPECT_EQ(DescribeEndedBatch(batch, {ChainStatus(1, run), false}).text,
            "night1_01: FAILED: " + run.failures[0] + "\n  " + note + "\n" + log);
  run.failures.clear();
  run.reportLines = {kLine};
  EXPECT_EQ(DescribeEndedBatch(batch, {ChainStatus(0, run), false}).text,
            "night1_01: measured, 1 MPC line in C:\\night1\\mpc_local.mpc\n  " + kLine + "\n  " +
                note + "\n" + log);
}

// A run stopped before its end says so, whether its runner left a status
// (ended by a signal) or is gone without one (killed outright).
TEST(BatchRunOutcome, AStoppedRunIsToldStopped) {
  TempDrive drive;
  StartedBatch batch = ChainBatch();
  const std::string log = "  log: C:\\CODE\\runs\\r\\night1_01.log\n";
  EXPECT_EQ(DescribeEndedBatch(
                batch, {pipeline::FormatRunStatus(143, pipeline::StoppedRunReport(15)), false})
                .text,
            "night1_01: STOPPED: the run was stopped by signal 15 before its end\n" + log);
  const BatchOutcome gone = DescribeEndedBatch(batch, {"", true});
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.text,
            "night1_01: STOPPED: its runner is gone and left no status (it was killed)\n" + log);
  batch.chain = false;
  EXPECT_EQ(DescribeEndedBatch(batch, {"", true}).text, gone.text);

  // A runner stopped by a signal it caught keeps the outcome it took once
  // its programs had ended: stopped before this run's lines reached the
  // reports, the run is told stopped, with what the extractor said; after,
  // the image is measured and the stop told after its lines.
  batch.chain = true;
  const std::string stop = pipeline::StoppedRunText(15);
  const std::string stopped = pipeline::FormatRunStatus(143, pipeline::StoppedRunReport(15));
  pipeline::ChainRunOutcome run;
  run.failures = {stop};
  run.notes = {
      "pellucor1: a run stopped while it wrote the reports left its lines out of "
      "C:\\night1\\mpc_localx.mpc: they are put in from its journal, so that the reports "
      "agree"};
  BatchOutcome outcome =
      DescribeEndedBatch(batch, {stopped + pipeline::FormatChainOutcome(run), false});
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.text, "night1_01: STOPPED: " + stop + "\n  " + run.notes[0] + "\n" + log);
  run.notes.clear();
  run.reportLines = {kLine};
  outcome = DescribeEndedBatch(batch, {stopped + pipeline::FormatChainOutcome(run), false});
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.text, "night1_01: measured, 1 MPC line in C:\\night1\\mpc_local.mpc\n  " +
                              kLine + "\n  but: " + stop + "\n" + log);
}

// A batch file is running while held; once let go it has ended, with its
// status or, without one, stopped.
TEST(BatchRunOutcome, TheEndOfABatchFileIsToldByItsHoldAndStatus) {
  TempDrive drive;
  const StartedBatch batch = ChainBatch();
  drive.Write("CODE/runs/r/night1_01.bat", "echo off\r\n");
  const int runner = pipeline::HoldBatchFile(batch.batchPath);
  ASSERT_GE(runner, 0);
  EXPECT_FALSE(EndOfBatch(batch));
  ::close(runner);
  std::optional<BatchEnd> end = EndOfBatch(batch);
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->stopped);
  drive.Write("CODE/runs/r/night1_01.status", "exit status 0\n");
  end = EndOfBatch(batch);
  ASSERT_TRUE(end);
  EXPECT_FALSE(end->stopped);
  EXPECT_EQ(end->status, "exit status 0\n");
}

}  // namespace
