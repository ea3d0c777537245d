// A plate fit that wrong standards cannot pull: least trimmed squares over
// the standards' total offsets on the tangent plane. Of n standards it fits
// the h = n - ceil(0.3 n) that the plate fits best, so that up to 30 % of
// them may be anything (a wrong match, a double star, a bad proper motion)
// without moving it; then it measures the scatter of the standards about it
// and takes back, fitting again, every standard within the cut of that
// scatter. The least squares passes of the reduction start from the plain
// fit of all standards, which a few large outliers can pull so far that
// they hide among the rest; this fit is what the passes' result is checked
// against, and the measure by which tangent points are compared.
#pragma once

#include <vector>

namespace velmora::reduction {

struct Standard;

struct RobustPlate {
  // Enough standards for the trimming to leave more than the plate's
  // unknowns; without it the fit below is the plain least squares fit of
  // all standards (coverage n) when there are at least as many standards
  // as unknowns.
  bool trimmed = false;
  // Trimmed, and with at least as many standards to spare among those
  // taken back as the plate has terms: with fewer, the best-fitting ones
  // may hold a wrong standard that the terms bend to, and the plate is no
  // judge of the others.
  bool dependable = false;
  bool solved = false;
  int coverage = 0;             // the standards the trimmed sum counts (h)
  double trimmedSum = 0;        // the h smallest squared total offsets, radians^2
  double scatter = 0;           // per-axis scatter of a standard, radians
  int taken = 0;                // the standards taken back
  std::vector<char> takenBack;  // whether each standard was taken back (all of them untrimmed)
  std::vector<double> offset;   // each standard's total offset from the plate, radians
  // Each standard's total offset in scatters, allowing for the plate's
  // uncertainty at its place (and, for one the plate is fitted to, for its
  // own pull on the plate).
  std::vector<double> deviation;
};

// The fewest standards of which the robust plate sets the worst 30 % aside
// and still has more than its unknowns to fit (with fewer it is the plain
// fit of all of them).
int FewestStandardsToTrim(int terms);

// The standards' xi and eta must be projected about the tangent point; the
// fit has `terms` terms of the position besides the constant, per axis.
// Deterministic: the same standards give the same plate.
RobustPlate FitRobustPlate(const std::vector<Standard>& stds, int terms);

}  // namespace velmora::reduction
