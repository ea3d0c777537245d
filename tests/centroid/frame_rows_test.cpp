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
  frame.rows =
      FrameRows::Open(frame.file.get(), kOffset, kWidth, kHeight, "cut short", "read error");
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

// Counts the words of columns from .. to of rows first .. last that the
// band does not give as the file holds them.
int WrongWindowWords(const FrameRows::Band& band, int frame, int first, int last, int from,
                     int to) {
  int wrong = 0;
  for (int j = first; j <= last; ++j)
    for (int i = from; i <= to; ++i)
      if (band.Row(j)[i] != WordAt(frame, i, j)) ++wrong;
  return wrong;
}

// A line's saved window gives its next windows within the margin about it
// (moved a little, shrunk, at the frame's corners) as the file holds them,
// and a window beyond it or too large to keep is read again; the band then
// holds whole rows again for a window that is no line's. Lines of two
// frames never mix.
TEST(FrameRows, ALinesSavedWindowGivesItsNextWindowsAsTheFileHoldsThem) {
  velmora::testing::TempDrive drive;
  OpenFrame frame = Open(drive.Write("frame.fit", FrameBytes(1)));
  OpenFrame other = Open(drive.Write("other.fit", FrameBytes(2)));
  struct Turn {
    int first, last, from, to;
    std::size_t most;  // bytes the line may keep
  };
  const Turn turns[] = {{20, 30, 10, 20, 4096}, {22, 33, 12, 23, 4096},  {16, 34, 6, 24, 4096},
                        {15, 35, 5, 25, 4096},  {40, 50, 10, 20, 4096},  {0, 5, 0, 4, 4096},
                        {0, 8, 0, 8, 4096},     {84, 89, 30, 36, 4096},  {80, 89, 26, 36, 4096},
                        {10, 60, 0, 36, 100},   {12, 58, 2, 34, 100000}, {11, 59, 1, 35, 100000}};
  FrameRows::Saved saved;
  FrameRows::Band band;
  for (const Turn& t : turns) {
    SCOPED_TRACE(std::to_string(t.first) + "-" + std::to_string(t.last) + " x " +
                 std::to_string(t.from) + "-" + std::to_string(t.to));
    frame.rows->HoldWindow(t.first, t.last, t.from, t.to, band, &saved, t.most);
    EXPECT_EQ(WrongWindowWords(band, 1, t.first, t.last, t.from, t.to), 0);
    frame.rows->Hold(t.first, t.last, band);
    EXPECT_EQ(WrongWords(band, 1, t.first, t.last), 0);
    frame.rows->HoldWindow(t.first, t.last, t.from, t.to, band, &saved, t.most);
    EXPECT_EQ(WrongWindowWords(band, 1, t.first, t.last, t.from, t.to), 0);
    frame.rows->HoldWindow(t.first, t.last, t.from, t.to, band, nullptr, 0);
    EXPECT_EQ(WrongWindowWords(band, 1, t.first, t.last, t.from, t.to), 0);
  }
  other.rows->HoldWindow(12, 58, 2, 34, band, &saved, 100000);
  EXPECT_EQ(WrongWindowWords(band, 2, 12, 58, 2, 34), 0);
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
// given; the rows before the cut are still read, and a line's saved window
// still gives the words it holds.
TEST(FrameRows, AFileCutShortStopsWithItsMessage) {
  velmora::testing::TempDrive drive;
  const auto path = drive.Write("frame.fit", FrameBytes(1));
  OpenFrame frame = Open(path);
  FrameRows::Band band;
  FrameRows::Saved saved;
  frame.rows->HoldWindow(60, 70, 10, 20, band, &saved, 4096);
  std::filesystem::resize_file(path, kOffset + 50 * kWidth * 2 + 5);
  frame.rows->HoldWindow(61, 69, 12, 18, band, &saved, 4096);
  EXPECT_EQ(WrongWindowWords(band, 1, 61, 69, 12, 18), 0);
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
