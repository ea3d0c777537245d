#include "centroid/measure.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <span>
#include <sstream>

#include "centroid/columns.h"
#include "centroid/fit_models.h"
#include "centroid/frame_edges.h"
#include "centroid/line_fields.h"
#include "centroid/line_ranges.h"
#include "centroid/ordered_work_pool.h"
#include "centroid/robust_stats.h"
#include "centroid/setup_input.h"
#include "centroid/shape_means.h"
#include "common/large_buffer.h"
#include "common/printable_text.h"
#include "common/seeing_test_file.h"
#include "common/trail_rejections.h"
#include "platform/win_file.h"

namespace velmora::spotwell {

namespace {

struct Window {
  int i0, i1, j0, j1;
  // Pixels in the window; 0 for a window with no columns or no rows.
  size_t Area() const {
    if (i1 < i0 || j1 < j0) return 0;
    return static_cast<size_t>(i1 - i0 + 1) * static_cast<size_t>(j1 - j0 + 1);
  }
};

Window MakeWindow(const Image& image, float x, float y, float ex, float ey) {
  Window w;
  w.i0 = std::max(0, static_cast<int>(std::floor(x - ex)));
  w.i1 = std::min(image.naxis1 - 1, static_cast<int>(std::ceil(x + ex)));
  w.j0 = std::max(0, static_cast<int>(std::floor(y - ey)));
  w.j1 = std::min(image.naxis2 - 1, static_cast<int>(std::ceil(y + ey)));
  return w;
}

// Reads a byte of every cache line of a window's image rows ahead of the
// sweep over it: its rows lie a whole image row apart, where the processor
// does not look ahead by itself, and a star's window is seldom still in the
// cache from its previous turn. Each row is on a page of its own: prefetch
// hints for pages the address cache does not hold were mostly dropped,
// while reads, which nothing waits on, walk the page tables and overlap.
void TouchWindow(const Image& image, const Window& w) {
  constexpr std::ptrdiff_t kCacheLine = 64;
  if (w.Area() == 0) return;  // reads, unlike hints, must stay inside the image
  for (int j = w.j0; j <= w.j1; ++j) {
    const ImageRow row = image.Row(j);
    const auto* first = row.words ? reinterpret_cast<const volatile char*>(row.words + w.i0)
                                  : reinterpret_cast<const volatile char*>(row.values + w.i0);
    const auto* last = row.words ? reinterpret_cast<const volatile char*>(row.words + w.i1)
                                 : reinterpret_cast<const volatile char*>(row.values + w.i1);
    for (const volatile char* p = first; p < last; p += kCacheLine) static_cast<void>(*p);
    static_cast<void>(*last);
  }
}

// A frame read by rows: in a pass of at most this many turns, each line
// keeps the words about its window, up to this many bytes (the windows of
// the usual apertures), for its next turn: the later passes measure a few
// lines all over the frame, each within a pixel or two of its last place.
constexpr int kSavedWindowTurns = 1024;
constexpr std::size_t kSavedWindowBytes = 8192;

// The image rows a turn reads for a window: a frame held whole gives its
// own rows (touched ahead of the sweep), a larger one the rows read into
// the thread's band (or given by the line's saved window).
class WindowRows {
 public:
  WindowRows(const Image& image, const Window& w, FrameRows::Band& band, FrameRows::Saved* saved)
      : image_(image), band_(band) {
    if (image.frame_rows) {
      if (w.Area() > 0)
        image.frame_rows->HoldWindow(w.j0, w.j1, w.i0, w.i1, band, saved, kSavedWindowBytes);
    } else {
      TouchWindow(image, w);
    }
  }
  ImageRow Row(int j) const {
    if (!image_.frame_rows) return image_.Row(j);
    return {nullptr, band_.Row(j), image_.word_values.data()};
  }

 private:
  const Image& image_;
  const FrameRows::Band& band_;
};

struct KeptSum {
  double sum = 0.0;
  int count = 0;
};

// The sum and number of the values from lower to upper. Single-precision
// values summed in double: exact for any annulus.
template <class Values>
KeptSum SumWithin(const Values& values, float lower, float upper) {
  KeptSum kept;
  for (size_t k = 0; k < values.size(); ++k) {
    const float v = values[k];
    if (v < lower || v > upper) continue;
    kept.sum += v;
    ++kept.count;
  }
  return kept;
}

// The values of annulus pixels given by their word ranks.
struct RankedValues {
  const std::vector<std::uint16_t>& ranks;
  const std::vector<float>& ranked_values;
  size_t size() const { return ranks.size(); }
  float operator[](size_t k) const { return ranked_values[ranks[k]]; }
};

struct Geometry {
  bool trailed;
  float x, y, s, c, hl;
};

// Squared distances of the pixels of a window from the centre, or from the
// trail segment, row by row (compared with squared radii: no root a pixel).
// With dx = i - x and dy = j - y, the distance is dx^2 + dy^2 for a point;
// for a trail, with u = |c dx + s dy| along it and v = |c dy - s dx| across
// it, v^2 + max(u - hl, 0)^2. The products of dx are made once a column and
// those of dy once a row, each rounded as the formula rounds it, so every
// pixel's distance is the formula's to the last bit.
class RowDistances {
 public:
  // The buffers of the table are the caller's, kept from turn to turn.
  struct Buffers {
    std::vector<float> along, across, d2;
  };
  RowDistances(const Geometry& geo, int first, int last, Buffers& buffers)
      : geo_(geo), along_(buffers.along), across_(buffers.across), d2_(buffers.d2) {
    const size_t columns = last >= first ? static_cast<size_t>(last - first + 1) : 0;
    along_.resize(columns);
    across_.resize(geo.trailed ? columns : 0);
    d2_.resize(columns);
    for (size_t k = 0; k < columns; ++k) {
      const float dx = static_cast<float>(first + static_cast<int>(k)) - geo.x;
      if (geo.trailed) {
        along_[k] = geo.c * dx;
        across_[k] = geo.s * dx;
      } else {
        along_[k] = dx * dx;
      }
    }
  }
  // The distances of row j, from the first column on.
  const float* Row(int j) {
    const float dy = static_cast<float>(j) - geo_.y;
    const size_t columns = d2_.size();
    float* d2 = d2_.data();
    const float* along = along_.data();
    if (!geo_.trailed) {
      const float dy2 = dy * dy;
      for (size_t k = 0; k < columns; ++k) d2[k] = along[k] + dy2;
      return d2;
    }
    const float* across = across_.data();
    const float sdy = geo_.s * dy, cdy = geo_.c * dy, hl = geo_.hl;
    for (size_t k = 0; k < columns; ++k) {
      const float u = std::fabs(along[k] + sdy);
      const float v = std::fabs(cdy - across[k]);
      const float beyond = std::max(u - hl, 0.0f);
      d2[k] = v * v + beyond * beyond;
    }
    return d2;
  }

 private:
  Geometry geo_;
  std::vector<float>& along_;
  std::vector<float>& across_;
  std::vector<float>& d2_;
};

// The working memory of a turn's sky and aperture steps. Each thread keeps
// one from turn to turn, so that a turn allocates nothing once the largest
// window has been seen.
struct TurnScratch {
  RowDistances::Buffers distances;
  std::vector<PixelRun> runs;           // the sky annulus
  std::vector<std::uint16_t> ranks;     // its pixels' word ranks
  std::vector<float> values, selected;  // or their values, and a copy to select in
  std::vector<AperturePixel> aperture;  // the object aperture
  FrameRows::Band band;                 // the rows of a frame read by rows
};

TurnScratch& ThreadScratch() {
  thread_local TurnScratch scratch;
  return scratch;
}

// The square of a radius, for comparisons with squared distances: a
// negative radius holds no pixel.
float SquaredRadius(float radius) { return radius >= 0.0f ? radius * radius : -1.0f; }

// The mask rows from the last row down, T and F, at most 300 to a line.
void ShowMask(std::ostream& err, const Window& w, const std::vector<char>& mask) {
  err << "\nx: " << w.i0 << -w.i1 << "   y: " << w.j0 << -w.j1 << "\n";
  const int width = w.i1 - w.i0 + 1;
  for (int j = w.j1; j >= w.j0; --j) {
    std::string row;
    for (int i = 0; i < width; ++i)
      row += mask[static_cast<size_t>((j - w.j0) * width + i)] ? 'T' : 'F';
    for (size_t at = 0; at < row.size(); at += 300) err << row.substr(at, 300) << "\n";
    if (row.empty()) err << "\n";
  }
}

bool MaskOrder(const MaskedPixel& a, const MaskedPixel& b) {
  return a.j != b.j ? a.j < b.j : a.i < b.i;
}

void LoadPixelMask(RunState& state) {
  // The file is small and nothing writes it during a run: read once.
  state.pixel_mask_loaded = true;
  if (!platform::FileExists("pixel.mask")) return;
  auto bytes = platform::ReadWholeFile("pixel.mask");
  if (!bytes) throw Stop("\nOpen error: pixel.mask cannot be read");
  std::string text = *bytes;
  for (char& c : text)
    if (c == ',' || c == '\r' || c == '\n' || c == '\t') c = ' ';
  std::istringstream in(text);
  std::string a, b;
  while (in >> a >> b) {
    auto i = common::ParseInt(a), j = common::ParseInt(b);
    if (!i || !j) break;
    state.pixel_mask.push_back({*i, *j});
  }
  // Sorted by row, then column: a turn looks up the rows of its window
  // rather than every pair of the file.
  std::sort(state.pixel_mask.begin(), state.pixel_mask.end(), MaskOrder);
}

// The sky level and low-pixel limit of the annulus pixels `values` (in scan
// order) around their median, with their verbose diagnostics.
template <class Values>
void MeasureSkyAroundMedian(const Values& values, float median, float gain, bool verbose,
                            std::ostream* diagnostics, float& sky, float& lower) {
  const int npix = static_cast<int>(values.size());
  const float noise = std::sqrt(std::fabs(median) / gain);
  const float csky = static_cast<float>(ChauvenetRejectionLimit(npix));
  if (verbose)
    *diagnostics << "Median value = " << FormatForConsole(median, 7, 1)
                 << "\nNoise        = " << FormatForConsole(noise, 7, 1)
                 << "\nStd devs     = " << FormatForConsole(csky, 7, 1) << "\n";
  lower = median - csky * noise;
  const float upper = median + csky * noise;
  if (verbose)
    *diagnostics << "ADU limits   = " << FormatForConsole(lower, 7, 1) << " to "
                 << FormatForConsole(upper, 7, 1) << "\n";
  if (verbose)
    for (size_t k = 0; k < values.size(); ++k)
      if (values[k] < lower || values[k] > upper) *diagnostics << "bad pixel " << values[k] << "\n";
  const KeptSum kept = SumWithin(values, lower, upper);
  const int good = kept.count;
  sky = good > 0 ? static_cast<float>(kept.sum / good) : median;
  if (verbose)
    *diagnostics << "Mean value   = " << FormatForConsole(sky, 7, 1) << " +/- "
                 << FormatForConsole(noise / std::sqrt(static_cast<float>(good)), 4, 1)
                 << " sdm\nGood pixels  = " << good << "; bad pixels = " << npix - good << "\n";
}

// The place of the annulus median among npix values: the (npix / 2)-th
// smallest; the smallest of a single value.
size_t MedianPlace(size_t npix) { return npix / 2 > 0 ? npix / 2 - 1 : 0; }

void MeasureSky(const std::vector<float>& values, std::vector<float>& selected, float gain,
                bool verbose, std::ostream* diagnostics, float& sky, float& lower) {
  // The selection works on a copy: only the value is wanted here, not the
  // order the selection leaves.
  selected.assign(values.begin(), values.end());
  const auto kth = selected.begin() + static_cast<std::ptrdiff_t>(MedianPlace(values.size()));
  std::nth_element(selected.begin(), kth, selected.end());
  MeasureSkyAroundMedian(values, *kth, gain, verbose, diagnostics, sky, lower);
}

// The same for the pixels of a 16-bit image given by their word ranks: the
// median is found on the ranks, without a copy to partition.
void MeasureSky(const RankedValues& values, float gain, bool verbose, std::ostream* diagnostics,
                float& sky, float& lower) {
  const float median =
      values.ranked_values[SelectKthSmallestKey(values.ranks, MedianPlace(values.size()))];
  MeasureSkyAroundMedian(values, median, gain, verbose, diagnostics, sky, lower);
}

// The pixels of the object aperture in row j (distances d2 by column) into
// `aperture`, less those of "pixel.mask": `masked` walks the mask's pairs
// (sorted by row, then column) along with the rows.
void CollectApertureRow(const RunState& state, const ImageRow& row, const Window& ow, int j,
                        const float* d2, float r2, std::vector<MaskedPixel>::const_iterator& masked,
                        std::vector<AperturePixel>& aperture) {
  for (int i = ow.i0; i <= ow.i1; ++i) {
    if (!(d2[i] <= r2)) continue;
    while (masked != state.pixel_mask.end() && MaskOrder(*masked, MaskedPixel{i, j})) ++masked;
    if (masked != state.pixel_mask.end() && masked->i == i && masked->j == j) continue;
    // A pixel that holds no finite number is a bad pixel of the frame.
    const float v = row(i);
    if (!std::isfinite(v)) continue;
    aperture.push_back({i, j, v});
  }
}

// The extents of a window of the given radius about the line's centre, or
// its trail.
void WindowExtents(const Geometry& geo, float radius, float& ex, float& ey) {
  ex = geo.trailed ? std::fabs(geo.c) * geo.hl + radius : radius;
  ey = geo.trailed ? std::fabs(geo.s) * geo.hl + radius : radius;
}

// The object aperture alone (into scratch.aperture), for a turn at the place
// where the line's sky was found before.
void FindAperture(const RunState& state, const Geometry& geo, float r, TurnScratch& scratch,
                  FrameRows::Saved* saved) {
  float ex, ey;
  WindowExtents(geo, r, ex, ey);
  const Window ow = MakeWindow(state.image, geo.x, geo.y, ex, ey);
  const WindowRows rows(state.image, ow, scratch.band, saved);
  scratch.aperture.clear();
  auto masked = std::lower_bound(state.pixel_mask.begin(), state.pixel_mask.end(),
                                 MaskedPixel{ow.i0, ow.j0}, MaskOrder);
  RowDistances distances(geo, ow.i0, ow.i1, scratch.distances);
  for (int j = ow.j0; j <= ow.j1; ++j)
    CollectApertureRow(state, rows.Row(j), ow, j, distances.Row(j) - ow.i0, r * r, masked,
                       scratch.aperture);
}

// The turn's sky level and low-pixel limit (the sky annulus steps) and its
// object aperture (into scratch.aperture) less the pixels of "pixel.mask",
// with the verbose diagnostics of both. found is false when the annulus
// holds no pixel: the sky is then the record's own.
LineSky FindSkyAndAperture(const RunState& state, const Geometry& geo, float r, float rin,
                           float rout, float record_sky, std::ostream* diagnostics,
                           TurnScratch& scratch, FrameRows::Saved* saved) {
  const Settings& set = state.settings;
  const Image& image = state.image;
  LineSky found;
  found.x = geo.x;
  found.y = geo.y;
  found.r = r;

  // One sweep over the larger of the two windows (each holds every pixel
  // within its radius) finds both the sky annulus and the object aperture
  // from each pixel's distance; the image itself is read only where a value
  // is wanted.
  float ex, ey;
  WindowExtents(geo, rout, ex, ey);
  const Window sw = MakeWindow(image, geo.x, geo.y, ex, ey);
  WindowExtents(geo, r, ex, ey);
  const Window ow = MakeWindow(image, geo.x, geo.y, ex, ey);
  const Window whole{std::min(sw.i0, ow.i0), std::max(sw.i1, ow.i1), std::min(sw.j0, ow.j0),
                     std::max(sw.j1, ow.j1)};
  const WindowRows rows(image, whole, scratch.band, saved);
  const int sw_width = sw.i1 - sw.i0 + 1;
  const float rin2 = rin > 0.0f ? rin * rin : 0.0f, rout2 = SquaredRadius(rout);
  const float r2 = r * r;
  std::vector<PixelRun>& runs = scratch.runs;
  std::vector<AperturePixel>& aperture = scratch.aperture;
  runs.clear();
  aperture.clear();
  auto masked = std::lower_bound(state.pixel_mask.begin(), state.pixel_mask.end(),
                                 MaskedPixel{ow.i0, ow.j0}, MaskOrder);
  RowDistances distances(geo, whole.i0, whole.i1, scratch.distances);
  for (int j = whole.j0; j <= whole.j1; ++j) {
    const float* d2 = distances.Row(j) - whole.i0;  // indexed by column
    if (sw.j0 <= j && j <= sw.j1) {
      int start = -1;
      for (int i = sw.i0; i <= sw.i1; ++i) {
        const bool sky_pixel = rin2 <= d2[i] && d2[i] <= rout2;
        if (sky_pixel == (start >= 0)) continue;
        if (sky_pixel) {
          start = i;
        } else {
          runs.push_back({j, start, i - 1});
          start = -1;
        }
      }
      if (start >= 0) runs.push_back({j, start, sw.i1});
    }
    if (ow.j0 <= j && j <= ow.j1)
      CollectApertureRow(state, rows.Row(j), ow, j, d2, r2, masked, aperture);
  }
  int npix = 0;
  for (const PixelRun& run : runs) npix += run.last - run.first + 1;
  if (set.verbose) {
    std::vector<char> skymask(sw.Area(), 0);
    for (const PixelRun& run : runs)
      for (int i = run.first; i <= run.last; ++i)
        skymask[static_cast<size_t>((run.row - sw.j0) * sw_width + (i - sw.i0))] = 1;
    ShowMask(*diagnostics, sw, skymask);
    *diagnostics << "Number of pixels in sky aperture = " << npix << "\n";
  }
  float sky = 0.0f, lower = -3.4028235e38f;
  if (npix > 0 && image.HasWords() && !image.word_ranks.empty()) {
    std::vector<std::uint16_t>& ranks = scratch.ranks;
    ranks.clear();
    const std::uint16_t* word_ranks = image.word_ranks.data();
    for (const PixelRun& run : runs) {
      const std::uint16_t* words = rows.Row(run.row).words;
      for (int i = run.first; i <= run.last; ++i) ranks.push_back(word_ranks[words[i]]);
    }
    MeasureSky(RankedValues{ranks, image.ranked_values}, image.gain, set.verbose, diagnostics, sky,
               lower);
  } else if (npix > 0) {
    std::vector<float>& subarray = scratch.values;
    subarray.clear();
    for (const PixelRun& run : runs) {
      const ImageRow row = rows.Row(run.row);
      for (int i = run.first; i <= run.last; ++i)
        if (const float v = row(i); std::isfinite(v)) subarray.push_back(v);
    }
    if (!subarray.empty())
      MeasureSky(subarray, scratch.selected, image.gain, set.verbose, diagnostics, sky, lower);
    else
      sky = record_sky;  // every annulus pixel is a bad one
  } else {
    // No annulus pixel: the sky level of the record stands, nothing is low.
    sky = record_sky;
  }
  if (set.verbose) {
    const int ow_width = ow.i1 - ow.i0 + 1;
    std::vector<char> mask(ow.Area(), 0);
    for (const AperturePixel& a : aperture)
      mask[static_cast<size_t>((a.j - ow.j0) * ow_width + (a.i - ow.i0))] = 1;
    ShowMask(*diagnostics, ow, mask);
    *diagnostics << "Number of pixels in object aperture = " << aperture.size() << "\n";
  }
  found.found = npix > 0;
  found.sky = sky;
  found.lower = lower;
  return found;
}

// The turns of the lines `measured` in the order of the rows their
// windows start from (the line's place as its turn reads it), into order.
void OrderByRow(RunState& state, const std::vector<int>& measured, std::vector<int>& order) {
  std::vector<std::pair<float, int>> keyed;
  keyed.reserve(measured.size());
  for (size_t t = 0; t < measured.size(); ++t) {
    const LineFields& fields = FieldsOf(state.lines[static_cast<size_t>(measured[t])]);
    const float y = fields.readable && std::isfinite(fields.y) ? fields.y : 0.0f;
    keyed.emplace_back(y, static_cast<int>(t));
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  order.clear();
  for (const auto& [y, t] : keyed) order.push_back(t);
}

}  // namespace

float AngleDifference(float a, float b) {
  float d = std::fmod(a - b, 180.0f);
  if (d < -90.0f) d += 180.0f;
  if (d >= 90.0f) d -= 180.0f;
  return d;
}

void RunMeasurementPasses(RunState& state, std::ostream& out, std::ostream& err) {
  if (!state.pixel_mask_loaded) LoadPixelMask(state);
  // The turns of a pass depend only on their own line and on what the
  // pass's statistics step fixed, so they run on every thread; each is taken
  // in line order, which keeps every output as one thread would write it.
  OrderedWorkPool pool(state.threads);
  std::vector<TurnRecord> records;
  std::vector<int> measured;   // the lines of a pass's turns
  std::vector<int> row_order;  // the turns in the order they are computed
  // The seeing test file of every pass replaces the one before: only the
  // last is kept, so it is written once, after the last pass or when a
  // fatal stop ends the passes early.
  state.seeing_file_deferred = true;
  auto write_last = [&state] {
    state.seeing_file_deferred = false;
    if (state.seeing_file_made) WriteSeeingFile(state);
  };
  try {
    for (int p = 1; p <= 50; ++p) {
      state.pass = p;
      for (LineEntry& line : state.lines)
        line.statushistory[static_cast<size_t>(p - 1)] = line.linestatus;
      UpdateTrailStatistics(state, err);
      state.kept = 0;
      // A line rejected or done before the pass has a turn that leaves
      // nothing: only the others are handed to the pool, in line order.
      measured.clear();
      for (int k = 1; k < state.nlines; ++k) {
        LineEntry& line = state.lines[static_cast<size_t>(k)];
        if (line.linestatus == 'R' || line.linestatus == 'D') {
          line.last_sky = LineSky();  // measured no more
        } else {
          measured.push_back(k);
        }
      }
      const int turns = static_cast<int>(measured.size());
      // The records of a pass are those of the pass before, emptied when
      // taken: their texts and lists keep their room.
      if (records.size() < measured.size()) records.resize(measured.size());
      // A frame read by rows is measured from its first row to its last,
      // so that each thread's band reads each row once a pass.
      if (state.image.frame_rows) {
        OrderByRow(state, measured, row_order);
        // Only the lines of a pass that keeps windows keep theirs.
        state.save_windows = turns <= kSavedWindowTurns;
        std::vector<char> kept(state.lines.size(), 0);
        if (state.save_windows)
          for (int k : measured) kept[static_cast<size_t>(k)] = 1;
        for (size_t k = 0; k < state.lines.size(); ++k)
          if (!kept[k]) state.lines[k].saved_window.Clear();
      }
      pool.Run(
          turns,
          [&](int t) {
            MeasureLine(state, measured[static_cast<size_t>(t)], records[static_cast<size_t>(t)]);
          },
          [&](int t) {
            TakeTurn(state, records[static_cast<size_t>(t)], out, err);
            records[static_cast<size_t>(t)].Clear();
          },
          state.image.frame_rows ? &row_order : nullptr);
      // What the next statistics step says goes to standard error after
      // this pass's progress.
      out.flush();
      state.last_flush = std::chrono::steady_clock::now();
    }
  } catch (...) {
    write_last();
    throw;
  }
  write_last();
}

void WriteSeeingFile(const RunState& state) {
  std::string file;
  auto write_list = [&file](const std::vector<float>& values) {
    std::string row;
    for (size_t i = 0; i < values.size(); ++i) {
      row += FormatReal(values[i], 5, 2);
      if ((i + 1) % 1000 == 0 && i + 1 < values.size()) {
        file += row + "\r\n";
        row.clear();
      }
    }
    file += row + "\r\n";
  };
  const RunState::SeeingTest& test = state.seeing_test;
  write_list(test.widths);
  write_list(test.selected);
  char pair[64];
  std::snprintf(pair, sizeof pair, " %14.7g %14.7g", test.seeing, test.seeing_sd);
  file += std::string(pair) + "\r\n";
  const std::string name = common::SeeingTestFile();
  if (!platform::WriteFileAtomic(name, file)) {
    const int error = errno;
    *liberr::messages << common::PrintableLines("\n" +
                                                platform::OutputRefusal(name).value_or(
                                                    "Unable to write " + name + ": " +
                                                    platform::FileFailureReason(name, error)))
                      << "\n";
  }
}

void TakeTurn(RunState& state, TurnRecord& record, std::ostream& out, std::ostream& err) {
  if (record.kept) ++state.kept;
  const std::string kept = FormatInt(state.kept, 5);
  for (size_t at : record.kept_fields) record.out.replace(at, kept.size(), kept);
  if (!record.out.empty()) out << record.out;
  // The progress shows on a console a few times a second, not at every
  // turn (a write for each would cost more than many turns); standard
  // output is always out before anything goes to standard error, so that
  // the two streams keep their order where they meet.
  const auto now = std::chrono::steady_clock::now();
  if (record.diagnostics || now - state.last_flush >= std::chrono::milliseconds(200)) {
    out.flush();
    state.last_flush = now;
  }
  if (record.diagnostics) err << record.diagnostics->str();
  for (size_t index : record.low_pixels) state.image.FlagBadPixel(index);
}

void MeasureLine(RunState& state, int k, std::ostream& out, std::ostream& err) {
  TurnRecord record;
  MeasureLine(state, k, record);
  TakeTurn(state, record, out, err);
}

void MeasureLine(RunState& state, int k, TurnRecord& record) {
  LineEntry& line = state.lines[static_cast<size_t>(k)];
  const Settings& set = state.settings;
  const Image& image = state.image;
  // The verbose diagnostics of the turn, shown when the turn is taken.
  std::ostream* diagnostics = set.verbose ? &record.Diagnostics() : nullptr;
  std::string& text = line.linetext;
  const LineFields& fields = FieldsOf(line);
  if (line.linestatus == 'R' || line.linestatus == 'D' || fields.measured_no_more) {
    line.last_sky = LineSky();  // measured no more
    return;
  }
  // Columns 55-81 (position and flux) as the previous turn left them.
  constexpr size_t kMeasureFirst = 54, kMeasureColumns = 27;
  if (text.compare(kMeasureFirst, kMeasureColumns, line.lastmeasure) == 0) line.linestatus = 'E';
  line.lastmeasure.assign(text, kMeasureFirst, kMeasureColumns);

  if (!fields.readable) return;
  float x = fields.x, y = fields.y, length = fields.length, width = fields.width;
  float angle = fields.angle, peak = fields.peak, r = fields.r;
  // The line's own uncertainties, kept until its own scan replaces them.
  const float sigma_x = fields.sigma_x, sigma_y = fields.sigma_y;

  // The sizes that decide a measurement's work, as a hand-edited file or
  // another program may give them: a radius that is not above 0 has no
  // aperture, a larger one or a longer trail than any image shows would make
  // windows of any size.
  auto refuse = [&](const char* what, int first, int last, const std::string& range,
                    const std::string& reject) {
    std::string value = common::TrimRight(Columns(text, first, last));
    value.erase(0, std::min(value.size(), value.find_first_not_of(' ')));
    record.Diagnostics() << "\nLine " << k + 1 << ": " << what << " " << value << " (columns "
                         << first << "-" << last << ") is not " << range << " - line rejected\n";
    RejectLine(line, reject.c_str());
  };
  auto max_radius = [] { return FormatForMessage(kMaxApertureRadius, 1); };
  auto max_length = [] { return FormatForMessage(kMaxTrailLength, 1); };
  if (!(r > 0.0f)) {
    refuse("aperture radius", 119, 123, "above 0", "  reject - aperture radius not above 0");
    return;
  }
  if (r > kMaxApertureRadius) {
    refuse("aperture radius", 119, 123, "at most " + max_radius(),
           "  reject - aperture radius above " + max_radius());
    return;
  }
  if (!(std::fabs(length) <= kMaxTrailLength)) {
    refuse("trail length", 82, 88, "within " + max_length() + " of 0",
           "  reject - trail length beyond " + max_length());
    return;
  }
  if (!(std::fabs(width) <= kMaxTrailLength)) {
    refuse("width", 89, 94, "within " + max_length() + " of 0",
           "  reject - width beyond " + max_length());
    return;
  }
  // The aperture about the line's centre fitted to the frame's edges. A
  // trail is fitted on what the frame shows of it; the fit stage rejects it
  // when the trail it finds runs to an edge.
  const float W = static_cast<float>(image.naxis1), H = static_cast<float>(image.naxis2);
  r = FitRadiusToFrame(W, H, x, y, TrailReach(), r);
  if (x < -r || x >= W + r || y < -r || y >= H + r) {
    RejectLine(line, "  reject - outside field");
    return;
  }
  if (!ApertureInsideFrame(W, H, x, y, TrailReach(), r)) {
    RejectLine(line, kBeyondArray);
    return;
  }
  // The fit window of the radius about the trail the turn measures (the
  // longer of length and width, as they are taken below).
  const float trail = length > 0.0f ? std::max(length, width) : 0.0f;
  const float window_pixels = FitWindowPixels(r, trail);
  if (window_pixels > kMaxFitWindowPixels) {
    record.Diagnostics() << "\nLine " << k + 1 << ": an aperture of radius "
                         << FormatForMessage(r, 1)
                         << (trail > 0.0f
                                 ? " about a trail of " + FormatForMessage(trail, 2) + " pixels"
                                 : std::string())
                         << " holds about " << std::lround(window_pixels)
                         << " pixels, more than the " << std::lround(kMaxFitWindowPixels)
                         << " a line's fit takes - line rejected\n";
    RejectLine(line, "  reject - fit window too large");
    return;
  }
  // A line without a usable width takes the stars' mean as a fixed width;
  // without a mean as wide as a star (no star measured yet) it fits its own.
  if (std::fabs(width) < 1.0f)
    width = state.trail.mean_width >= 1.0f ? -state.trail.mean_width : 0.0f;
  record.kept = true;
  const bool trailed = length > 0.0f;
  if (trailed && width > length) {
    std::swap(width, length);
    angle += 90.0f;
  }
  if (angle > 90.0f) angle -= 180.0f;
  if (angle < -90.0f) angle += 180.0f;
  const float theta = angle * 0.017453292f;
  const float s = std::sin(theta), c = std::cos(theta);
  const float hl = 0.5f * length;
  const float rin = set.inneredge * r, rout = set.outeredge * r;
  // A line measured again at the same place finds the same sky and
  // aperture: only the aperture is swept again (verbose turns show the sky
  // anew).
  TurnScratch& scratch = ThreadScratch();
  const Geometry geo{trailed, x, y, s, c, hl};
  LineSky& last = line.last_sky;
  FrameRows::Saved* saved = state.save_windows ? &line.saved_window : nullptr;
  if (set.verbose || !last.SamePlace(x, y, r, length, angle)) {
    last = FindSkyAndAperture(state, geo, r, rin, rout, fields.sky, diagnostics, scratch, saved);
    last.length = length;
    last.angle = angle;
    if (set.verbose) last.found = false;
  } else {
    FindAperture(state, geo, r, scratch, saved);
  }
  const float sky = last.sky, lower = last.lower;
  // The fit works in the arrays the thread keeps from turn to turn: the
  // aperture and the fit's working arrays are lent to its context.
  FitContext ctx;
  thread_local FitContext::Work work;
  struct Lent {
    FitContext& ctx;
    FitContext::Work& work;
    std::vector<AperturePixel>& aperture;
    Lent(FitContext& c, FitContext::Work& w, std::vector<AperturePixel>& a)
        : ctx(c), work(w), aperture(a) {
      std::swap(ctx.work, work);
      ctx.aperture.swap(aperture);
    }
    ~Lent() {
      std::swap(ctx.work, work);
      ctx.aperture.swap(aperture);
    }
  } lent(ctx, work, scratch.aperture);

  float total = 0.0f;
  for (const AperturePixel& a : ctx.aperture) total += a.v;
  const float background = static_cast<float>(ctx.aperture.size()) * sky;
  // An aperture whose sum is not positive has no signal: SNR 0, which the
  // SNR tests reject like any low value.
  const float snr =
      total > 0.0f ? std::sqrt(image.gain) * (total - background) / std::sqrt(total) : 0.0f;
  if (fields.star && snr < 5.0f) {
    RejectLine(line, "  reject - SNR too low");
    return;
  }
  if (peak <= 0.0f) {
    peak = -3.4028235e38f;
    for (const AperturePixel& a : ctx.aperture) peak = std::max(peak, a.v);
  }

  // Low pixels: the same in every evaluation of this turn's fit.
  for (const AperturePixel& a : ctx.aperture) {
    if (a.v < lower) {
      ++ctx.lowcount;
      record.low_pixels.push_back(static_cast<size_t>(a.j) * image.naxis1 + a.i);
    }
  }
  ctx.sky = sky;
  ctx.gain = image.gain;
  ctx.lower = lower;
  ctx.sigma0 = 0.5f * width;
  ctx.near_trail_only = window_pixels > kPointWindowPixels;
  ctx.prefix = std::string_view(text).substr(0, 52);
  ctx.messages = &record.out;
  FitAndRecordLine(state, k, ctx, {x, y, length, width, angle, theta, peak, r, sigma_x, sigma_y},
                   record);
}

void UpdateTrailStatistics(RunState& state, std::ostream& err) {
  (void)err;
  std::vector<int> usable;
  int nstars = 0;
  for (int k = 1; k < state.nlines; ++k) {
    const std::string& t = state.lines[static_cast<size_t>(k)].linetext;
    if (!IsStarLine(t) || IsRejected(t)) continue;
    ++nstars;
    if (t[70] != ')') usable.push_back(k);
  }
  std::vector<float> larray(nstars, 0.0f), warray(nstars, 0.0f), aarray(nstars, 0.0f);
  std::vector<float> sarray(nstars, 99.0f);
  std::vector<int> counted;
  auto shape = [&](int k, float& l, float& w, float& a) {
    LineEntry& line = state.lines[static_cast<size_t>(k)];
    const std::string& t = line.linetext;
    constexpr size_t kShapeFirst = 82, kShapeColumns = 20;  // columns 83-102
    if (line.shape_text.size() != kShapeColumns || t.size() < kShapeFirst + kShapeColumns ||
        t.compare(kShapeFirst, kShapeColumns, line.shape_text) != 0) {
      auto lv = ReadReal(t, 83, 88), wv = ReadReal(t, 89, 94), av = ReadReal(t, 95, 102);
      if (!lv || !wv || !av)
        throw Stop("\nRead error: line " + std::to_string(k + 1) +
                   ": columns 83-102 hold no trail shape");
      // Copied into the room the line's earlier shape text had.
      if (t.size() >= kShapeFirst + kShapeColumns)
        line.shape_text.assign(t, kShapeFirst, kShapeColumns);
      else
        line.shape_text.clear();
      line.shape_length = static_cast<float>(*lv);
      line.shape_width = static_cast<float>(*wv);
      line.shape_angle = static_cast<float>(*av);
    }
    l = line.shape_length;
    w = line.shape_width;
    a = line.shape_angle;
  };
  int m = 0;
  std::vector<float> valid_widths;
  for (int k : usable) {
    LineEntry& line = state.lines[static_cast<size_t>(k)];
    if (Columns(line.linetext, 83, 94).find('*') != std::string::npos) {
      RejectLine(line, "  reject - field overflow");
      continue;
    }
    float l, w, a;
    shape(k, l, w, a);
    larray[m] = l;
    warray[m] = w;
    aarray[m] = a;
    sarray[m] = w > 1.0f ? w : 99.0f;
    if (w > 1.0f) valid_widths.push_back(w);
    ++m;
    counted.push_back(k);
  }
  TrailStatistics& ts = state.trail;
  if (m > 1) {
    const auto all = [m](const std::vector<float>& v) { return std::span(v).first(m); };
    const ShapeMeans means = MeansOfShapes(all(larray), all(warray), all(aarray));
    ts.mean_length = means.mean_length;
    ts.sd_length = means.sd_length;
    ts.mean_width = means.mean_width;
    ts.sd_width = means.sd_width;
    ts.mean_angle = means.mean_angle;
    ts.sd_angle = means.sd_angle;
    const float c = static_cast<float>(ChauvenetRejectionLimit(m));
    ts.has_chauvenet = true;
    ts.chauvenet = c;
    // The shapes are judged by those measured, and only those are judged:
    // a second run's first pass reads the first run's mean shape on every
    // line that run put back unmeasured, and so many copies of one value
    // leave no spread at all, against which trails a pixel from it would be
    // set aside.
    ShapeMeans judge = means;
    float limit = state.settings.chauvthreshold * c;
    std::vector<float> lm, wm, am;
    for (size_t i = 0; i < counted.size(); ++i) {
      if (!ShapeIsMeasured(state.lines[static_cast<size_t>(counted[i])].linetext)) continue;
      lm.push_back(larray[i]);
      wm.push_back(warray[i]);
      am.push_back(aarray[i]);
    }
    if (lm.size() > 1 && static_cast<int>(lm.size()) < m) {
      judge = MeansOfShapes(lm, wm, am);
      limit = state.settings.chauvthreshold *
              static_cast<float>(ChauvenetRejectionLimit(static_cast<int>(lm.size())));
    }
    // The shapes read above: nothing since has changed their columns.
    for (size_t i = 0; i < counted.size(); ++i) {
      LineEntry& line = state.lines[static_cast<size_t>(counted[i])];
      if (!ShapeIsMeasured(line.linetext)) continue;
      const float l = larray[i], w = warray[i], a = aarray[i];
      if (std::fabs(l - judge.mean_length) > limit * judge.sd_length)
        RejectLine(line, common::kTrailTooLongOrShort);
      else if (std::fabs(w - judge.mean_width) > limit * judge.sd_width)
        RejectLine(line, common::kTrailTooWideOrNarrow);
      else if (std::fabs(AngleDifference(a, judge.mean_angle)) > limit * judge.sd_angle)
        RejectLine(line, common::kTrailTooSteepOrShallow);
    }
  } else {
    ts.mean_length = m == 1 ? larray[0] : 0.0f;
    ts.mean_width = m == 1 ? warray[0] : 0.0f;
    ts.mean_angle = m == 1 ? aarray[0] : 0.0f;
    ts.sd_length = ts.sd_width = ts.sd_angle = 0.0f;
  }

  // Seeing: the mean of the (up to) ten smallest measured widths; the 99.0
  // fillers of unusable widths never enter it.
  const int nsee = std::min({m, 10, static_cast<int>(valid_widths.size())});
  RunState::SeeingTest& test = state.seeing_test;
  test.widths = sarray;
  SelectKthSmallest(sarray, nsee);
  test.selected = std::move(sarray);
  if (nsee > 1 && nsee < static_cast<int>(valid_widths.size())) {
    SelectKthSmallest(valid_widths, nsee);
  } else if (nsee == 1) {
    std::iter_swap(valid_widths.begin(),
                   std::min_element(valid_widths.begin(), valid_widths.end()));
  }
  MeanAndDeviation(valid_widths, nsee, ts.seeing, ts.seeing_sd);
  test.seeing = ts.seeing;
  test.seeing_sd = ts.seeing_sd;
  state.seeing_file_made = true;
  if (!state.seeing_file_deferred) WriteSeeingFile(state);
}

}  // namespace velmora::spotwell
