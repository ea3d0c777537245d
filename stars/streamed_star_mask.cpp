#include "stars/streamed_star_mask.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "common/row_bands.h"
#include "image/mask_row_filters.h"
#include "stars/detection_rows.h"

namespace velmora::stars {
namespace {

// One step of the rows: rows firstRow .. lastRow take filter(up, mid,
// down, out) from the rows around them as they were (out holds the row as
// it was), the others keep their values; then every row takes after(row,
// y) alone, when there is one.
struct RowStep {
  int firstRow = 1, lastRow = 0;
  std::function<void(const uint16_t* up, const uint16_t* mid, const uint16_t* down,
                     uint16_t* out)>
      filter;
  std::function<void(uint16_t* row, int y)> after;
  bool Filters(int y) const { return y >= firstRow && y <= lastRow; }
};
using MakeSteps = std::function<std::vector<RowStep>()>;

// The last rows a step wrote: the next step reads the three around its
// row while this one writes the row after them.
class RowWindow {
 public:
  explicit RowWindow(int width)
      : width_(static_cast<size_t>(width)), rows_(width_ * kRows) {}
  uint16_t* Row(int y) { return rows_.data() + static_cast<size_t>(y % kRows) * width_; }

 private:
  static constexpr int kRows = 4;
  size_t width_;
  std::vector<uint16_t> rows_;
};

// Rows a round of bands holds about this much of, beside the rows the
// steps read around them.
constexpr size_t kRoundBytes = size_t{8} << 20;
// Rows of a thread's band in a round: more would save little of the few
// rows each band reads again before and after it, and cost fresh pages.
constexpr size_t kBandRows = 256;

// Runs the steps over the rows [first, end) of the frame from `input`
// (the rows [inputFirst, ...) of the stream), which holds every row they
// read; emit(y, row) gets each final row in order.
void RunBand(int width, int height, const uint16_t* input, int inputFirst, int first, int end,
             std::vector<RowStep>& steps, const std::function<void(int, const uint16_t*)>& emit) {
  const int k = static_cast<int>(steps.size());
  const size_t w = static_cast<size_t>(width);
  std::vector<RowWindow> windows;
  windows.reserve(steps.size());
  for (int s = 0; s < k; ++s) windows.emplace_back(width);
  // Step s makes the rows [first - (k - 1 - s), end + (k - 1 - s)) of the
  // frame; it makes row y at turn y + s, after step s - 1 has made row
  // y + 1.
  const auto begin = [&](int s) { return std::max(0, first - (k - 1 - s)); };
  const auto stop = [&](int s) { return std::min(height, end + (k - 1 - s)); };
  for (int turn = begin(0); turn < stop(k - 1) + k - 1; ++turn) {
    for (int s = 0; s < k; ++s) {
      const int y = turn - s;
      if (y < begin(s) || y >= stop(s)) continue;
      // The rows of the step before (the stream's for the first), which
      // the step reads only where they exist.
      const auto in = [&](int row) -> const uint16_t* {
        if (s == 0) return input + static_cast<size_t>(row - inputFirst) * w;
        return windows[static_cast<size_t>(s) - 1].Row(row);
      };
      const uint16_t* mid = in(y);
      uint16_t* out = windows[static_cast<size_t>(s)].Row(y);
      std::memcpy(out, mid, w * sizeof(uint16_t));
      RowStep& step = steps[static_cast<size_t>(s)];
      if (step.Filters(y)) step.filter(in(y - 1), mid, in(y + 1), out);
      if (step.after) step.after(out, y);
      if (s == k - 1) emit(y, out);
    }
  }
}

// Streams the rows through the steps (at least one): emit(bandFirst, y,
// row) gets every final row, in order within its band, on the band's
// thread; roundDone() follows each round of bands, on the calling thread.
bool RunSteps(int width, int height, const DisplayRowStream& rows, int roundRows,
              const MakeSteps& makeSteps,
              const std::function<void(int, int, const uint16_t*)>& emit,
              const std::function<void()>& roundDone) {
  if (width < 1 || height < 1) return true;
  const int k = static_cast<int>(makeSteps().size());
  const size_t w = static_cast<size_t>(width);
  if (roundRows < 1) {
    // A band of kBandRows rows for each thread, within kRoundBytes.
    const size_t threads = static_cast<size_t>(common::ThreadCountFromEnvironment());
    roundRows = static_cast<int>(std::clamp<size_t>(
        std::min(threads * kBandRows, kRoundBytes / (w * sizeof(uint16_t))), 64,
        static_cast<size_t>(height)));
  }
  std::vector<uint16_t> held;  // rows [heldFirst, heldEnd) of the stream
  // A round's rows, the rows read around them and a band of the stream.
  held.reserve(static_cast<size_t>(std::min(height, roundRows + 2 * k + 64)) * w);
  int heldFirst = 0, heldEnd = 0, done = 0;
  const auto round = [&](int target) {
    common::ForEachRowBand(done, target, [&](int first, int end) {
      std::vector<RowStep> steps = makeSteps();
      RunBand(width, height, held.data(), heldFirst, first, end, steps,
              [&](int y, const uint16_t* row) { emit(first, y, row); });
    });
    roundDone();
    done = target;
    // The next round reads k rows before its first.
    const int keep = std::max(done - k, heldFirst);
    std::memmove(held.data(), held.data() + static_cast<size_t>(keep - heldFirst) * w,
                 static_cast<size_t>(heldEnd - keep) * w * sizeof(uint16_t));
    held.resize(static_cast<size_t>(heldEnd - keep) * w);
    heldFirst = keep;
  };
  const bool read = rows([&](int firstRow, int count, const uint16_t* values) {
    if (firstRow != heldEnd || count < 1) return;
    held.insert(held.end(), values, values + static_cast<size_t>(count) * w);
    heldEnd += count;
    if (heldEnd == height) {
      round(height);
    } else if (heldEnd - k - done >= roundRows) {
      round(heldEnd - k);
    }
  });
  return read && done == height;
}

// Rows 1 .. height - 2 when the frame has an interior.
void FilterInterior(RowStep& step, int width, int height) {
  if (width < 3 || height < 3) return;
  step.firstRow = 1;
  step.lastRow = height - 2;
}

// The detection picture's steps (MakeDetectionPicture): hot pixels, then
// smoothing; a frame without an interior row or column keeps its values.
void AddDetectionSteps(std::vector<RowStep>& steps, int width, int height, const SkyNoise& rawSky) {
  RowStep hot;
  FilterInterior(hot, width, height);
  hot.filter = [repair = HotPixelRow(width, rawSky)](const uint16_t* up, const uint16_t* mid,
                                                      const uint16_t* down,
                                                      uint16_t* out) { repair(up, mid, down, out); };
  steps.push_back(std::move(hot));
  RowStep smooth;
  FilterInterior(smooth, width, height);
  smooth.filter = [smoothing = SmoothRow(width)](const uint16_t* up, const uint16_t* mid,
                                                 const uint16_t* down, uint16_t* out) mutable {
    smoothing(up, mid, down, out);
  };
  steps.push_back(std::move(smooth));
}

}  // namespace

std::optional<SkyMap> MeasureDetectionSky(int width, int height, const SkyNoise& rawSky,
                                          const DisplayRowStream& rows, int roundRows) {
  SkySamples samples(width, height, SkyCellSize(width, height, false));
  const bool read = RunSteps(
      width, height, rows, roundRows,
      [&] {
        std::vector<RowStep> steps;
        AddDetectionSteps(steps, width, height, rawSky);
        return steps;
      },
      [&](int, int y, const uint16_t* row) { samples.TakeRow(y, row); }, [] {});
  if (!read) return std::nullopt;
  return MeasureSkyMap(samples);
}

bool MeasureDetectionSky(StreamedDetection& detection) {
  std::optional<SkyMap> sky = MeasureDetectionSky(detection.width, detection.height,
                                                  detection.rawSky, detection.rows,
                                                  detection.roundRows);
  if (!sky) return false;
  detection.sky = std::move(*sky);
  // A frame without an interior is no detection picture: its sky is the
  // display values' own.
  detection.frameSky = detection.width < 3 || detection.height < 3 ? detection.rawSky
                                                                   : FrameSky(detection.sky);
  return true;
}

std::optional<SparseStarMask> CutSparseStarMask(int width, int height, const SkyNoise& rawSky,
                                                int margin, const image::LevelGrid& levels,
                                                const DisplayRowStream& rows, int roundRows) {
  // The area inside the margin (the record's selection is empty).
  margin = std::max(margin, 0);
  const int top = std::min(margin, height), left = std::min(margin, width);
  const int bottom = std::max(height - margin, top), right = std::max(width - margin, left);
  const auto makeSteps = [&] {
    std::vector<RowStep> steps;
    AddDetectionSteps(steps, width, height, rawSky);
    // Everything outside the area is zeroed.
    steps.back().after = [=](uint16_t* row, int y) {
      if (y < top || y >= bottom) {
        std::fill(row, row + width, 0);
        return;
      }
      std::fill(row, row + left, 0);
      std::fill(row + right, row + width, 0);
    };
    // Bright, dark and dead pixels repaired inside it, then the cut.
    RowStep repair;
    const image::RepairArea area{width, std::max(left + 1, 1), std::min(right - 2, width - 2),
                                 1.05f, 0.95f};
    if (area.firstColumn <= area.lastColumn) {
      repair.firstRow = std::max(top + 1, 1);
      repair.lastRow = std::min(bottom - 2, height - 2);
    }
    repair.filter = [area, room = image::RepairRoom(width)](const uint16_t* up, const uint16_t* mid,
                                                            const uint16_t* down,
                                                            uint16_t* out) mutable {
      image::RepairRow(area, room, up, mid, down, out);
    };
    const int cutRows = std::max(height - 1, 0), cutColumns = std::max(width - 1, 0);
    repair.after = [&levels, cutRows, cutColumns,
                    cut = std::vector<float>(static_cast<size_t>(cutColumns))](
                       uint16_t* row, int y) mutable {
      if (y >= cutRows) return;
      levels.FillRow(y, 0, cutColumns, cut.data());
      image::ZeroRowBelow(row, cut.data(), cutColumns);
    };
    steps.push_back(std::move(repair));
    // Erosion and hole filling.
    const int first = 1, last = width - 2;
    RowStep erode;
    FilterInterior(erode, width, height);
    erode.filter = [first, last](const uint16_t* up, const uint16_t* mid, const uint16_t* down,
                                 uint16_t* out) { image::ErodeRow(up, mid, down, out, first, last); };
    steps.push_back(std::move(erode));
    RowStep fill;
    FilterInterior(fill, width, height);
    fill.filter = [first, last](const uint16_t* up, const uint16_t* mid, const uint16_t* down,
                                uint16_t* out) {
      image::FillZeroRow(up, mid, down, out, first, last);
    };
    steps.push_back(std::move(fill));
    return steps;
  };
  SparseStarMask mask(width, height);
  std::mutex bandsHeld;
  std::map<int, SparseStarMask::Band> bands;
  const bool read = RunSteps(
      width, height, rows, roundRows, makeSteps,
      [&](int bandFirst, int, const uint16_t* row) {
        SparseStarMask::Band* band;
        {
          const std::lock_guard<std::mutex> lock(bandsHeld);
          band = &bands[bandFirst];
        }
        if (band->rowCounts.empty()) band->firstRow = bandFirst;
        band->AddRow(row, width);
      },
      [&] {
        for (const auto& [first, band] : bands) mask.Append(band);
        bands.clear();
      });
  if (!read) return std::nullopt;
  return mask;
}

}  // namespace velmora::stars
