// The state of one Spotwell run: settings, file names, the line table, the
// image and the results the passes hand to the output phase.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "centroid/image.h"
#include "centroid/line_fields.h"

namespace velmora::spotwell {

// A fatal condition: the run stops and main ends with a non-zero status.
// text is written to standard error as it stands (leading line ends
// included).
class Stop : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Settings {
  bool verbose = false;
  float inneredge = 1.5f;
  float outeredge = 2.5f;
  float gaindefault = 2.56f;
  float wrapthreshold = 0.0f;
  float snrthreshold = 3.0f;
  float chauvthreshold = 10.0f;
  int minaper = 20;
  int maxaper = 40;
  int stepaper = 1;
};

// Names derived from the command-line argument, each at most 80
// characters, without the blank padding.
struct FileNames {
  std::string argument;
  std::string basename;  // up to and including the last "."
  std::string resultname, logname;
  std::string xyname, bpname, statsname;
};

FileNames DeriveFileNames(const std::string& argument);

constexpr int kLineWidth = 147;

// One pixel of the object aperture, in window order (rows from the first,
// columns from the first within a row).
struct AperturePixel {
  int i, j;
  float v;
};

// A run of sky annulus pixels along an image row: columns first to last of
// row `row`. The runs of an annulus, in scan order, are its pixel set.
struct PixelRun {
  int row, first, last;
};

// What a turn found for its line, for the line's next turn (the image does
// not change): at the very same place the sky annulus and the object
// aperture hold the very same pixels, so the sky level and its low-pixel
// limit are those found before, and the turn sweeps only the aperture
// instead of the whole sky window, and selects no median.
struct LineSky {
  bool found = false;  // the place and its sky are kept
  float x = 0, y = 0, r = 0, length = 0, angle = 0;
  float sky = 0, lower = 0;
  bool SamePlace(float x_, float y_, float r_, float length_, float angle_) const {
    return found && x == x_ && y == y_ && r == r_ && length == length_ && angle == angle_;
  }
};

struct LineEntry {
  std::string linetext;  // always 147 columns
  // Columns 13-14 as the input file gives them (the low-pixel count of the
  // first run in a second run's input; blank in a star match file).
  std::string given_columns_13_14 = "  ";
  float xinput = 0, yinput = 0;
  // A catalogue star's magnitude (columns 42-47) as the input file gives
  // it; not a number for any other line.
  float catalogue_magnitude = std::numeric_limits<float>::quiet_NaN();
  // Why the star's trail, as its last fit found it, cannot place its
  // centre along it (a reject text; none: it can). A second run's result
  // leaves such a star out.
  const char* unplaced_centre = nullptr;
  char linestatus = ' ';
  std::string statushistory = std::string(50, ' ');
  float lastchi = 0;
  std::string lastmeasure = std::string(27, ' ');
  LineSky last_sky;  // changed by the line's own turns only
  // The trail shape (columns 83-102) as the trail statistics last read it,
  // and its values: every pass reads every star's shape, and most lines'
  // shapes do not change from pass to pass.
  std::string shape_text;
  float shape_length = 0, shape_width = 0, shape_angle = 0;
  // The fields a turn reads, and the text they were read from (or that the
  // turn that set them wrote).
  LineFields fields;
  std::string fields_text;
  // The words about the line's last windows, in the passes that keep them
  // (a frame read by rows only).
  FrameRows::Saved saved_window;
};

// The line's fields, read again only when its text is not the one they
// belong to.
const LineFields& FieldsOf(LineEntry& line);

// One record of the object list file.
struct ObjectRecord {
  std::string name;  // as the object list gives it; object lines take 12 columns
  float x = 0, y = 0, length = 0, width = 0, angle = 0;
};

// Results of the star-trail statistics step of the latest pass.
struct TrailStatistics {
  float mean_length = 0, sd_length = 0;
  float mean_width = 0, sd_width = 0;
  float mean_angle = 0, sd_angle = 0;
  bool has_chauvenet = false;  // some pass had two or more trail values
  float chauvenet = 0;         // limit for that pass's count, no threshold
  float seeing = 0, seeing_sd = 0;
};

// A pixel of the optional "pixel.mask" file (column, row from 0).
struct MaskedPixel {
  int i, j;
};

struct RunState {
  Settings settings;
  FileNames names;
  int nlines = 0;
  bool fresh = false;
  bool xyexists = false;
  std::vector<LineEntry> lines;             // index 0 is line 1
  std::vector<ObjectRecord> later_objects;  // object list records after the first
  Image image;
  int source_pairs = 0;
  // Measurement passes.
  int threads = 1;            // the turns of a pass run on this many threads
  bool save_windows = false;  // the pass's lines keep their windows' words
  // When standard output was last flushed (the progress is flushed a few
  // times a second).
  std::chrono::steady_clock::time_point last_flush{};
  int pass = 0;
  int kept = 0;
  TrailStatistics trail;
  // What the seeing test file of the latest statistics step holds (made
  // into text only when written); written by the step itself unless the
  // pass loop defers it to its end.
  struct SeeingTest {
    std::vector<float> widths;    // the star widths, 99.0 for unusable ones
    std::vector<float> selected;  // the same after the selection of the smallest
    float seeing = 0, seeing_sd = 0;
  } seeing_test;
  bool seeing_file_made = false;
  bool seeing_file_deferred = false;
  bool pixel_mask_loaded = false;
  std::vector<MaskedPixel> pixel_mask;  // sorted by row, then column
};

// True for a catalogue star line: a '-' in column 4, or a non-blank column
// 52 with a catalogue position in columns 15-40 (the identifiers of the
// catalogue lists may be digits only). Reject texts are no position.
bool IsStarLine(const std::string& text);
// An object line: columns 15-40 blank.
bool IsObjectLine(const std::string& text);
// Columns 15-20 read "reject".
bool IsRejected(const std::string& text);

}  // namespace velmora::spotwell
