#include "centroid/frame_rows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "centroid/run_state.h"
#include "temp_drive.h"

namespace velmora::spotwell {
namespace {

constexpr int kWidth = 37, kHeight = 90;
constexpr std::uint64_t kOffset = 2880;

// The word of column i, row j of frame `frame`, as it lies in the file.
std::uint16_t WordAt(int frame, int i, int j) {
  return static_cast<std::uint16_t>(frame * 10007 + j * 131 + i * 7 + 3);
}

std::string FrameBytes(int frame) {
  std::string bytes(kOffset, 'H');
  for (int j = 0; j < kHeight; ++j)
    for (int i = 0; i < kWidth; ++i) {
      const std::uint16_t word = WordAt(frame, i, j);
      bytes.append(reinterpret_cast<const char*>(&word), sizeof word);
    }
  return bytes;
}

struct OpenFrame {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, &std::fclose};
  std::unique_ptr<FrameRows> rows;
};

OpenFrame Open(const std::filesystem::path& path) {
  OpenFrame frame;
  frame.file.reset(std::fopen(path.c_str(), "rb"));
  frame.rows = FrameRows::Open(frame.file.get(), kOffset, kWidth, "cut short", "read error");
  return frame;
}

// Counts the words of rows first .. last that the band does not give as the
// file holds them.
int WrongWords(const FrameRows::Band& band, int frame, int first, int last) {
  int wrong = 0;
  for (int j = first; j <= last; ++j)
    for (int i = 0; i < kWidth; ++i)
      if (band.Row(j)[i] != WordAt(frame, i, j)) ++wrong;
  return wrong;
}

// Windows as the measurement asks for them: rising and overlapping (rows
// read on into the places of the oldest, round the ring's end), jumps
// forward and back, a window taller than the band so far, single rows, the
// first and last rows and the whole frame; two threads' bands side by
// side, and the file closed by its reader once the frame is open.
TEST(FrameRows, ABandHoldsTheRowsOfEveryWindowAsTheFileHoldsThem) {
  velmora::testing::TempDrive drive;
  OpenFrame frame = Open(drive.Write("frame.fit", FrameBytes(1)));
  ASSERT_NE(frame.rows, nullptr);
  frame.file.reset();
  const std::vector<std::pair<int, int>> windows = {
      {10, 20}, {12, 22}, {15, 25}, {21, 31}, {30, 40}, {32, 42}, {41, 51}, {60, 70},
      {5, 15},  {6, 14},  {0, 0},   {0, 30},  {25, 60}, {40, 80}, {79, 89}, {89, 89},
      {0, 89},  {3, 4},   {4, 5},   {5, 6},   {88, 89}, {50, 52}, {51, 89}, {20, 20}};
  FrameRows::Band one, other;
  for (const auto& [first, last] : windows) {
    SCOPED_TRACE(std::to_string(first) + "-" + std::to_string(last));
    frame.rows->Hold(first, last, one);
    EXPECT_EQ(WrongWords(one, 1, first, last), 0);
    const int mirrored_first = kHeight - 1 - last, mirrored_last = kHeight - 1 - first;
    frame.rows->Hold(mirrored_first, mirrored_last, other);
    EXPECT_EQ(WrongWords(other, 1, mirrored_first, mirrored_last), 0);
    EXPECT_EQ(WrongWords(one, 1, first, last), 0);
  }
}

// A thread's band that held another frame's rows gives this frame's, even
// for the very rows it held.
TEST(FrameRows, ABandNeverGivesAnotherFramesRows) {
  velmora::testing::TempDrive drive;
  OpenFrame first = Open(drive.Write("first.fit", FrameBytes(1)));
  OpenFrame second = Open(drive.Write("second.fit", FrameBytes(2)));
  FrameRows::Band band;
  first.rows->Hold(10, 30, band);
  ASSERT_EQ(WrongWords(band, 1, 10, 30), 0);
  second.rows->Hold(10, 30, band);
  EXPECT_EQ(WrongWords(band, 2, 10, 30), 0);
  second.rows->Hold(12, 20, band);
  EXPECT_EQ(WrongWords(band, 2, 12, 20), 0);
}

// A file cut short while its rows are read stops the run with the message
// given; the rows before the cut are still read.
TEST(FrameRows, AFileCutShortStopsWithItsMessage) {
  velmora::testing::TempDrive drive;
  const auto path = drive.Write("frame.fit", FrameBytes(1));
  OpenFrame frame = Open(path);
  std::filesystem::resize_file(path, kOffset + 50 * kWidth * 2 + 5);
  FrameRows::Band band;
  frame.rows->Hold(30, 49, band);
  EXPECT_EQ(WrongWords(band, 1, 30, 49), 0);
  for (const auto& [first, last] : {std::pair{40, 60}, std::pair{50, 50}, std::pair{70, 89}}) {
    try {
      frame.rows->Hold(first, last, band);
      ADD_FAILURE() << first << "-" << last << " read from a cut file";
    } catch (const Stop& stop) {
      EXPECT_STREQ(stop.what(), "cut short");
    }
  }
}

}  // namespace
}  // namespace velmora::spotwell
