// The memory a Spotwell run needs does not grow with the frame's size: a
// frame too large to be held whole is read by rows as it is measured.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "centroid/columns.h"
#include "centroid/setup_input.h"
#include "fixtures.h"
#include "temp_drive.h"

extern char** environ;

namespace velmora::spotwell {
namespace {

using namespace testing;

constexpr int kGrid = 6;    // stars on a 6 x 6 grid over the frame
constexpr int kPatch = 64;  // each drawn on a patch of its sky

// A sparse frame file of side x side pixels: a flat sky of 1000 (the word 0
// with BZERO 1000, so that the file's holes are sky) with a noisy patch
// about each star; and its star match file. Returns the frame's size in
// bytes; drawn gets the stars' places.
std::uint64_t WriteFrame(const velmora::testing::TempDrive& drive, int side,
                         std::vector<std::pair<double, double>>& drawn) {
  std::string header = FitsBytes(16, 1, 1, {0}, {Card("BZERO", "1000"), Card("GAIN", "2.0")});
  header.resize(2880);
  for (const char* key : {"NAXIS1", "NAXIS2"}) {
    const std::string card = Card(key, std::to_string(side));
    header.replace(header.find(key), 80, card);
  }
  const auto path = drive.Write("big.fit", header);
  const std::uint64_t data = static_cast<std::uint64_t>(side) * side * 2;
  std::filesystem::resize_file(path, 2880 + (data + 2879) / 2880 * 2880);
  const int file = ::open(path.c_str(), O_WRONLY);
  EXPECT_GE(file, 0);
  std::string shf = "big.fit\r\nExposure 2026-12-15 header line\r\n";
  int number = 0;
  for (int gy = 0; gy < kGrid; ++gy)
    for (int gx = 0; gx < kGrid; ++gx, ++number) {
      const int x0 = kPatch + gx * (side - 2 * kPatch) / (kGrid - 1) - kPatch / 2;
      const int y0 = kPatch + gy * (side - 2 * kPatch) / (kGrid - 1) - kPatch / 2;
      const SynthImage patch =
          MakeSynthImage(kPatch, kPatch, 1000, {{kPatch / 2 + 0.3, kPatch / 2 - 0.2, 30000, 1.2}},
                         2.0, static_cast<unsigned>(number + 1));
      for (int j = 0; j < kPatch; ++j) {
        std::string row;
        for (int i = 0; i < kPatch; ++i) {
          const auto word = static_cast<std::uint16_t>(
              static_cast<std::int16_t>(patch.pixels[static_cast<size_t>(j) * kPatch + i] - 1000));
          row += static_cast<char>(word >> 8);
          row += static_cast<char>(word & 0xFF);
        }
        const auto at = static_cast<off_t>(2880 + (std::uint64_t(y0 + j) * side + x0) * 2);
        EXPECT_EQ(::pwrite(file, row.data(), row.size(), at), static_cast<ssize_t>(row.size()));
      }
      drawn.emplace_back(x0 + kPatch / 2 + 0.3, y0 + kPatch / 2 - 0.2);
      shf += StarMatchLine(CataloguePrefix(std::to_string(500000000001LL + number), 3, 10, 1.5, '-',
                                           12, 30, 1.0, number + 1),
                           x0 + kPatch / 2 + 0.6, y0 + kPatch / 2 - 0.5, 0, 2.4, 0) +
             "\r\n";
    }
  ::close(file);
  drive.Write("big.shf", shf);
  drive.Write("CODE/centroid.setup",
              ".FALSE.   verbose\r\n1.5       inner\r\n3.5       outer\r\n2.0       gain\r\n"
              "0.0       wrap\r\n3.0       snr\r\n10.0      chauvenet\r\n20        min\r\n"
              "60        max\r\n1         step\r\n");
  return data;
}

struct Finished {
  int status = -1;
  long peak_kilobytes = 0;  // the largest resident memory of the process
};

// The program run as a process on two threads in the current folder, its
// output thrown away.
Finished RunSpotwellMeasured(const std::string& input) {
  std::string exe = SPOTWELL_EXE;
  std::string argument = input;
  char* argv[] = {exe.data(), argument.data(), nullptr};
  std::vector<std::string> settings;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("VELMORA_THREADS=", 0) != 0) settings.emplace_back(*e);
  settings.emplace_back("VELMORA_THREADS=2");
  std::vector<char*> env;
  for (std::string& s : settings) env.push_back(s.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  Finished finished;
  const int started = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return finished;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return finished;
  finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  finished.peak_kilobytes = usage.ru_maxrss;
  return finished;
}

// Both runs of the program on a frame, each star measured where it was
// drawn: the larger peak of the two runs.
long MeasureFrame(int side, std::uint64_t& frame_bytes) {
  velmora::testing::TempDrive drive;
  std::vector<std::pair<double, double>> drawn;
  frame_bytes = WriteFrame(drive, side, drawn);
  long peak = 0;
  for (const char* input : {"big.shf", "big.cnt"}) {
    SCOPED_TRACE(input);
    const Finished run = RunSpotwellMeasured(input);
    EXPECT_EQ(run.status, 0);
    EXPECT_GT(run.peak_kilobytes, 0);
    peak = std::max(peak, run.peak_kilobytes);
  }
  const std::vector<std::string> ast = SplitRecords(drive.Read("big.ast"));
  int measured = 0;
  for (const std::string& line : ast) {
    if (line.size() < 70 || line.compare(0, 2, "50") != 0) continue;
    const size_t number = std::stoull(line.substr(0, 12)) - 500000000001ULL;
    if (number >= drawn.size()) {
      ADD_FAILURE() << line;
      continue;
    }
    const auto x = ReadReal(line, 53, 61), y = ReadReal(line, 62, 70);
    EXPECT_TRUE(x && y) << line;
    if (!x || !y) continue;
    EXPECT_NEAR(*x, drawn[number].first, 0.1) << line;
    EXPECT_NEAR(*y, drawn[number].second, 0.1) << line;
    ++measured;
  }
  EXPECT_EQ(measured, kGrid * kGrid);
  return peak;
}

// An 8192 x 8192 frame (128 MiB) is measured in about the memory the same
// stars take on a 1024 x 1024 frame: a frame held whole, or pages of it
// left behind as the run goes over it, would add about all of its size.
// (Set against the small frame's run, the figure leaves out what the
// program and the sanitizers of their build need whatever the frame.)
TEST(SpotwellMemory, ALargeFrameIsMeasuredInMemoryFarBelowItsSize) {
  std::uint64_t small_bytes = 0, large_bytes = 0;
  const long small = MeasureFrame(1024, small_bytes);
  const long large = MeasureFrame(8192, large_bytes);
  ASSERT_EQ(large_bytes, std::uint64_t{128} << 20);
  EXPECT_LT(static_cast<std::uint64_t>(std::max(0L, large - small)) * 1024, large_bytes / 8)
      << "peaks " << small << " kB on the 1024 x 1024 frame and " << large
      << " kB on the 8192 x 8192 frame of " << large_bytes / 1024 << " kB";
}

}  // namespace
}  // namespace velmora::spotwell
