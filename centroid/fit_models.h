// The three fit models of a line's image, their misfit functions and the
// fit stage that turns a fit into the line's result record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "centroid/run_state.h"
#include "centroid/simplex.h"
#include "centroid/turn_record.h"

namespace velmora::spotwell {

// The narrowest Gaussian sigma a star image can have: the width 2 sigma of
// 1.0 pixel below which a record's width counts as none. A fit narrower
// than this has collapsed onto a single bright pixel.
inline constexpr float kMinimumSigma = 0.5f;

// What the turn hands to the fit and what each evaluation leaves behind.
struct FitContext {
  std::vector<AperturePixel> aperture;
  float sky = 0, gain = 1, lower = 0;
  float sigma0 = 0;  // fixed width of the position fit (may be negative)
  // The shapes a model may take: a Gaussian sigma from sigma_min to
  // sigma_max and a trail's half-length from 0 to half_length_max. A point
  // outside them is no image of a star; the misfits give it an infinite
  // misfit, so that no fit ends there, and evaluate nothing.
  float sigma_min = kMinimumSigma;
  float sigma_max = std::numeric_limits<float>::infinity();
  float half_length_max = std::numeric_limits<float>::infinity();
  // A long trail's window (more pixels than the widest point aperture):
  // each evaluation of the trail misfit works on the pixels near the trail
  // only, the others' share being the same at every evaluation.
  bool near_trail_only = false;
  std::string_view prefix;  // columns 1-52 of the line's text, for the warning line
  // Standard output of the turn, where the warning line goes (none: not
  // shown). The warning is given once a turn.
  std::string* messages = nullptr;
  bool warned = false;
  // Left by the last evaluation.
  float misfit = 0;
  int n = 0;
  float redchi = 0, quality = 0;
  float fluxsum = 0, ssr = 0;
  int lowcount = 0;

  // Works out what no evaluation changes: the flux and noise sums, n, and
  // the pixels of the misfit with their values less the sky. The misfits
  // call it when the aperture is new; call it again after changing the
  // aperture, the sky or the gain of a prepared context.
  void Prepare();

  // A misfit pixel: a non-zero aperture value, its place in the aperture's
  // bounding box, value - sky and its weight gain / |value| (its own counts
  // are its variance).
  struct FitPixel {
    int column, row;
    float residual, weight;
  };
  // A stretch of misfit pixels that lie side by side along a row: pixels
  // first to first + count - 1, in columns column.. of row `row`.
  struct RowStretch {
    int row, column;
    std::size_t first, count;
  };
  // The arrays a fit works in: a thread can keep them from turn to turn
  // (swap them in and out), so that a turn allocates none.
  struct Work {
    std::vector<FitPixel> fit_pixels;
    // The same pixels' residuals and weights side by side, their stretches
    // along the rows, and a model value for each (separable models).
    std::vector<float> residuals, weights, model;
    std::vector<RowStretch> stretches;
    // Per-evaluation factors of the models, for each column and row of the
    // bounding box.
    std::vector<float> column_terms, row_terms;
  };
  bool prepared = false;
  int first_column = 0, first_row = 0;
  Work work;
  float prepared_fluxsum = 0, prepared_ssr = 0;
  int prepared_n = 0;
  // The misfit of a model that is 0 on every pixel: the sum of
  // weight x residual^2 over the misfit pixels.
  double prepared_empty_misfit = 0;
};

// Misfits (chi-square with each pixel's own counts as variance). The trail
// is a Gaussian of sigma p4 across and, along it, a segment of half-length
// p3 blurred by the same Gaussian; p6 is the model's value at its centre,
// so that a trail of no length is the Gaussian point source.
float TrailFitMisfit(FitContext& ctx, const Point<6>& p);
float GaussianFitMisfit(FitContext& ctx, const Point<4>& p);
float PositionFitMisfit(FitContext& ctx, const Point<3>& p);

// Values of one turn that the fit stage reads besides the context.
struct TurnValues {
  float x, y, length, width, angle_deg, theta, peak, r;
  float sigma_x, sigma_y;  // the line's own uncertainties so far
};

// True for a line no fit has measured yet: its flux columns 71-81 are blank
// or hold the star match file's unmeasured flux.
bool IsUnmeasured(const std::string& text);

// The fit stage of line k (0-based index into state.lines) in the current
// pass: fits, writes the result record or a reject text, sets the status
// and lastchi of that line only; its progress lines go to the turn's
// record. Low pixels of every evaluation are flagged by the turn before the
// fit (they do not depend on the model).
void FitAndRecordLine(RunState& state, int k, FitContext& ctx, TurnValues t, TurnRecord& record);

// Writes the result record into columns 53-147 of the line's text (its
// columns 1-52 stay) and sets its fields to the numbers written.
void WriteResultRecord(LineEntry& line, float x, float y, float flux, float length, float width,
                       float angle, float peak, float sky, float r, float snr, float sx, float sy);

// The 147-column result record.
std::string FormatResultRecord(const std::string& prefix, float x, float y, float flux,
                               float length, float width, float angle, float peak, float sky,
                               float r, float snr, float sx, float sy);

// The decimals an SNR is written with in its eight columns: two, and fewer
// for one too large for two (100000 and above), since every reader of the
// columns takes the point where it stands; none when not even whole units
// fit, and the line cannot be written.
std::optional<int> SnrDecimals(float snr);

// Writes a reject text from column 13, blanks up to column 52.
void RejectLine(LineEntry& line, const char* text);

// The reject text of a line whose aperture sums give no SNR.
inline constexpr const char* kNoSnr = "  reject - SNR cannot be formed";

// The reject text of a line whose SNR its columns cannot hold.
inline constexpr const char* kSnrTooLarge = "  reject - SNR too large to be written";

// The reject text of a line whose aperture the frame's edges cut.
inline constexpr const char* kBeyondArray = "  reject - aperture extends beyond array";

}  // namespace velmora::spotwell
