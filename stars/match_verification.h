// Whether a solution that lays the catalogue list onto a frame is borne out
// by the frame as a whole.
//
// A pattern of a few stars can be laid onto a list in many ways, and a
// solution that is wrong by a small turn or scale still puts the stars near
// its turning point onto their catalogue stars. So a solution is judged by
// every found star of the frame (up to the 2000 brightest) where the list
// can show its counterpart: the solution is first refitted, without any
// bound, by least squares over the found stars that lie on a catalogue star
// under it, until the set settles (the stars near a wrong solution's turning
// point lead the fit to the true transform, wherever it lies); then the
// found stars within a radius set from the fit's residuals (3.5 times their
// scatter, 1 to 3 pixels) of a catalogue star are counted against what
// chance gives with the list's local density over the frame. The solution
// is borne out only when that count is overwhelmingly unlikely by chance
// (one time in a million, after allowing for every solution the search
// could have found) and the stars farther from the frame's centre bear it
// out on their own too.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "stars/similarity.h"

namespace velmora::stars {

struct VerificationFrame {
  std::vector<PlanePoint> listed;  // the catalogue list as laid onto the frame before the solution
  std::vector<PlanePoint> found;   // the frame's found stars, brightest first
  double width = 0, height = 0;    // found stars outside [0, width) x [0, height) do not count
};

struct MatchVerdict {
  bool borneOut = false;
  Similarity transform;    // listed -> found, refitted over the verified matches
  int eligible = 0;        // found stars where the list can show a counterpart
  int matched = 0;         // of them within `radius` of a catalogue star
  double radius = 0;       // pixels
  double expected = 0;     // the matches chance alone gives
  double log10Chance = 0;  // of `matched` or more by chance, over every solution searched
  double rmsResidual = 0;  // of the matches, pixels
  std::vector<std::pair<int, int>> matches;  // (found index, listed index)
};

// Verifies a candidate solution. log10Searched is log10 of the number of
// essentially different solutions the search that proposed it looked
// through (Log10DistinctSolutions).
MatchVerdict VerifyMatch(const VerificationFrame& frame, const Similarity& candidate,
                         double log10Searched);

// "5 of 351 found stars lie within 1.5 pixels of a catalogue star, chance
// alone puts 8.8 there": what a verdict counted, for a refusal.
std::string VerdictCountText(const MatchVerdict& verdict);

// The chance above which a verified match is refused: one in a million.
inline constexpr double kLog10VerifiedChance = -6.0;
// The brightest found stars a verification looks at.
inline constexpr int kMaxVerifiedStars = 2000;

}  // namespace velmora::stars
