// The star search of a frame streamed in bands of rows (never held whole)
// against the image record's search of the same display values: the same
// sky, the same mask pixel for pixel and the same blobs in the same order,
// whatever the bands of the stream, the rounds of rows and the threads.
#include "stars/streamed_star_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "stars/sky_noise.h"
#include "stars/star_finder.h"
#include "stars/star_mask.h"
#include "tests/common/threads_setting.h"

namespace velmora::stars {
namespace {

struct Values {
  int width = 0, height = 0;
  std::vector<uint16_t> pixels;
  uint16_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A sky with noise and a slope, stars, and what a search must get right at
// its edges: a saturated blob larger than a fill grows (it stops at its
// growth limit), a trail across many rows and bands, stars on and just
// inside the margins and on the frame's edges, hot pixels, a dead row and
// a dead column.
Values MakeField(int width, int height, unsigned seed) {
  Values v{width, height, std::vector<uint16_t>(static_cast<size_t>(width) * height)};
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, 1);
  std::vector<double> model(v.pixels.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) model[static_cast<size_t>(y) * width + x] = 900 + 0.8 * x;
  }
  const auto star = [&](double cx, double cy, double peak, double sigma) {
    const int reach = static_cast<int>(5 * sigma) + 2;
    for (int y = static_cast<int>(cy) - reach; y <= static_cast<int>(cy) + reach; ++y) {
      for (int x = static_cast<int>(cx) - reach; x <= static_cast<int>(cx) + reach; ++x) {
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        model[static_cast<size_t>(y) * width + x] += peak * std::exp(-d2 / (2 * sigma * sigma));
      }
    }
  };
  std::uniform_real_distribution<double> across(0, width), down(0, height), bright(60, 4000);
  for (int k = 0; k < 160; ++k) star(across(random), down(random), bright(random), 1.1);
  // On the margins and the edges.
  for (double at : {0.0, 3.0, 7.0, 8.0, 9.0, 12.0}) {
    star(at, height / 2.0, 3000, 1.2);
    star(width - 1 - at, height / 3.0, 3000, 1.2);
    star(width / 3.0, at, 3000, 1.2);
    star(width / 2.0, height - 1 - at, 3000, 1.2);
  }
  // A trail across the rows.
  for (double t = 0; t < 1; t += 0.002) star(40 + 0.5 * width * t, 20 + 0.8 * height * t, 900, 1.3);
  // Saturated, far larger than a fill grows.
  star(0.7 * width, 0.45 * height, 400000, 14);
  for (size_t i = 0; i < model.size(); ++i) {
    const double value = model[i] + std::sqrt(model[i]) * noise(random);
    v.pixels[i] = static_cast<uint16_t>(std::clamp(std::round(value), 0.0, 65535.0));
  }
  for (int x = 0; x < width; ++x) v.At(x, height / 2 + 3) = 0;  // a dead row
  for (int y = 0; y < height; ++y) v.At(width / 4, y) = 0;      // a dead column
  v.At(30, 30) = 60000;                                          // hot pixels
  v.At(width - 20, height - 25) = 52000;
  return v;
}

// The display values streamed in bands of bandRows rows.
DisplayRowStream Stream(const Values& v, int bandRows) {
  return [&v, bandRows](const DisplayRowVisit& visit) {
    for (int first = 0; first < v.height; first += bandRows) {
      const int rows = std::min(bandRows, v.height - first);
      visit(first, rows, v.pixels.data() + static_cast<size_t>(first) * v.width);
    }
    return true;
  };
}

void SetLevels(const Values& v, image::FitsImage& image) {
  image.width = v.width;
  image.height = v.height;
  image.pixelCount = v.width * v.height;
  image.backgroundLevel = 1000;
  image.maxLevel = 65535;
}

// The record's search: its pixels are the display values.
struct RecordSearch {
  image::FitsImage image;
  SkyNoise frameSky;
  StarCandidates candidates;
  std::vector<uint16_t> mask;
};

// The mask is cut at the detection level, or at `level` above the
// background when it is given (a level below the sky keeps nearly every
// pixel: any fault of a filter shows in the mask).
void SearchRecord(const Values& v, RecordSearch& r, std::optional<float> level = {}) {
  SetLevels(v, r.image);
  r.image.AllocateBuffers();
  r.image.displayScale = 1;
  r.image.displayOffset = 0;
  std::copy(v.pixels.begin(), v.pixels.end(), r.image.pixels.begin());
  r.image.allocated = 1;
  r.frameSky = PrepareDetectionPicture(r.image);
  CutStarMask(r.image, 10, level.value_or(DetectionLevelOffset(r.image, r.frameSky)), false);
  r.mask.assign(r.image.displayBuffer.begin(), r.image.displayBuffer.begin() + v.pixels.size());
  const int margin = (v.width + v.height) / 80;
  FindStarCandidates(r.image, margin, margin, r.candidates);
}

void ExpectSameSearch(const Values& v, const RecordSearch& r, int bandRows, int roundRows,
                      std::optional<float> level = {}) {
  image::FitsImage image;
  SetLevels(v, image);
  image.allocated = 1;  // levels alone: no buffers
  StreamedDetection detection;
  detection.width = v.width;
  detection.height = v.height;
  detection.rows = Stream(v, bandRows);
  detection.rawSky = MeasureSkyNoise(v.pixels.data(), v.pixels.size());
  detection.roundRows = roundRows;
  ASSERT_TRUE(MeasureDetectionSky(detection));
  EXPECT_EQ(detection.frameSky.level, r.frameSky.level);
  EXPECT_EQ(detection.frameSky.scatter, r.frameSky.scatter);
  std::optional<SparseStarMask> mask =
      CutStarMask(image, detection, 10,
                  level.value_or(DetectionLevelOffset(image, detection.frameSky)));
  ASSERT_TRUE(mask);
  EXPECT_EQ(image.starMaskLevel, r.image.starMaskLevel);
  size_t kept = 0, differing = 0;
  for (size_t i = 0; i < r.mask.size(); ++i) {
    kept += r.mask[i] != 0;
    differing += mask->ValueAt(i) != r.mask[i];
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_EQ(mask->Count(), kept);
  const int margin = (v.width + v.height) / 80;
  StarCandidates found;
  FindStarCandidates(image, *mask, margin, margin, found);
  ASSERT_EQ(found.x.size(), r.candidates.x.size());
  EXPECT_EQ(found.x, r.candidates.x);
  EXPECT_EQ(found.y, r.candidates.y);
  EXPECT_EQ(found.flux, r.candidates.flux);
  EXPECT_EQ(found.length, r.candidates.length);
  EXPECT_EQ(found.width, r.candidates.width);
  EXPECT_EQ(found.angle, r.candidates.angle);
  EXPECT_EQ(image.fillMarginX, r.image.fillMarginX);
}

TEST(StreamedStarMask, GivesTheRecordsMaskAndBlobsWhateverItsBandsRoundsAndThreads) {
  const Values v = MakeField(333, 311, 7);
  for (const char* threads : {"1", "3", "16"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    const testing::ThreadsSetting setting(threads);
    for (const std::optional<float> level : {std::optional<float>(), std::optional<float>(-400)}) {
      SCOPED_TRACE(level ? "nearly every pixel kept" : "cut at the detection level");
      RecordSearch record;
      SearchRecord(v, record, level);
      // The field has what it is meant to have: many blobs.
      ASSERT_GT(record.candidates.x.size(), level ? 0u : 50u);
      for (int bandRows : {1, 17, 311}) {
        for (int roundRows : {1, 6, 64, 0}) {
          SCOPED_TRACE("bands of " + std::to_string(bandRows) + " rows, rounds of " +
                       std::to_string(roundRows));
          ExpectSameSearch(v, record, bandRows, roundRows, level);
        }
      }
    }
  }
}

// Frames too small for a detection picture, for the margins or for a band
// of rows: the same (empty or small) mask and blobs, and nothing read past
// their rows.
TEST(StreamedStarMask, TinyFramesGiveTheRecordsMask) {
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{
           {1, 1}, {2, 5}, {5, 2}, {3, 3}, {25, 4}, {4, 70}, {40, 23}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    Values v{width, height, std::vector<uint16_t>(static_cast<size_t>(width) * height)};
    for (size_t i = 0; i < v.pixels.size(); ++i) v.pixels[i] = 1000 + (i * 7919) % 3000;
    RecordSearch record;
    SearchRecord(v, record);
    ExpectSameSearch(v, record, 3, 2);
  }
}

// A stream that fails gives no sky and no mask.
TEST(StreamedStarMask, AFailedStreamGivesNoMask) {
  const Values v = MakeField(100, 90, 3);
  StreamedDetection detection;
  detection.width = v.width;
  detection.height = v.height;
  detection.rows = [&](const DisplayRowVisit& visit) {
    visit(0, 40, v.pixels.data());
    return false;
  };
  EXPECT_FALSE(MeasureDetectionSky(detection));
  image::FitsImage image;
  SetLevels(v, image);
  image.allocated = 1;
  EXPECT_FALSE(CutStarMask(image, detection, 10, 50));
}

}  // namespace
}  // namespace velmora::stars
