// Lays one star list onto another: finds the turn, scale and shift within
// the stated tolerances that put the stars of the listed side (the catalogue,
// or the image being aligned) onto the stars of the reference side (the
// image's found stars, brightest first), and accepts it only when it is
// certain.
//
// Candidates come from pairs of bright stars of similar length on both
// sides, each read both ways round; a candidate must be confirmed by nearby
// stars before it is fitted. The fit is least squares over the matched stars
// (matched again and outliers left out until the set settles), and the
// match radius is the one that makes the solution most significant. A
// candidate stands out only when the number of reference stars that land on
// listed stars is far beyond what the density of the listed stars gives by
// chance, counted over every essentially different solution the tolerances
// allow (a false-alarm rule, not a bare count).
//
// With the frame given (the catalogue matching), a candidate that stands out
// is then verified against the whole frame (match_verification.h): refitted
// without bounds over every found star, and counted against chance. Only a
// verified solution is taken, and only when the refitted solution lies
// within the tolerances; a verified solution beyond them is the frame's true
// transform, and the frame is refused with it. The search looks a little
// beyond the tolerances for seeds, so that such a transform is found and
// named. Without the frame (the alignment of images) the candidate that
// stands out most within the tolerances is taken, unless one just beyond
// them explains the stars better.
//
// When the brightest stars of one side are missing from the other (a list
// cut at a bright magnitude, saturated stars left out), the seeds come from
// ever fainter windows of the reference stars before the search gives up.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "stars/match_verification.h"
#include "stars/similarity.h"

namespace velmora::stars {

struct PatternTolerances {
  double maxShift = 200;         // pixels, on each axis, at the turning point
  double scaleTolerance = 0.02;  // largest abs(1 - listed length / reference length)
  double maxTiltDegrees = 2.0;   // largest turn; 180 or more: any
};

struct PatternProblem {
  std::vector<PlanePoint> listed;
  // Brightness order of the listed stars (smaller first, e.g. magnitudes);
  // empty: the list's own order.
  std::vector<float> listedRank;
  std::vector<PlanePoint> reference;  // brightest first
  PlanePoint centre;                  // the turning point the shift is given at
  PatternTolerances tolerances;
  // The whole frame, in the same working positions: when given, only a
  // solution verified against it is taken (see above).
  const VerificationFrame* frame = nullptr;
  // Only the brightest stars seed the search (no fainter windows): a quick
  // look for what explains a refusal.
  bool brightestOnly = false;
  // Asked now and then; true ends the search with nothing.
  std::function<bool()> stop;
};

struct PatternSolution {
  Similarity transform;  // listed -> reference
  // The transform in the matcher's terms: a listed position w goes to
  // R(-rotation) (1 - scaleError) (w - centre) + centre + shift.
  double shiftX = 0, shiftY = 0;
  double scaleError = 0;
  double rotationDegrees = 0;
  std::vector<std::pair<int, int>> matches;  // (reference index, listed index)
  double matchRadius = 0;                    // reference pixels
  double rmsResidual = 0;                    // of the matches, reference pixels
  double log10FalseAlarm = 0;                // chance that this is a chance solution
  // With the frame: what the verification counted.
  std::optional<MatchVerdict> verdict;
};

// The tolerance a solution lies beyond.
enum class BeyondTolerance { None, Shift, Scale, Turn };

// A tolerance a solution passes: by how much (pixels, fraction or degrees)
// and the limit.
struct PassedTolerance {
  BeyondTolerance tolerance = BeyondTolerance::None;
  double value = 0, limit = 0;
};

// How a listed side that fits only reflected lies against the reference
// side: its columns reversed (mirrored) or its rows (flipped).
enum class Reflection { None, Columns, Rows };

// Why no solution was taken.
struct PatternRefusal {
  // "the found stars fit the catalogue list turned by 3.50 degrees, beyond
  // the 2.00 allowed" ...
  std::string text;
  // How much it tells: 3 a solution beyond the tolerances, 2 an uncertain
  // one, 1 none, 0 too little to search.
  int weight = 0;
  bool stopped = false;
  // The tolerances the solution passes, in the order turn, scale, shift:
  // each one alone would still refuse it.
  std::vector<PassedTolerance> passed;
  // The solution beyond the tolerances, and in the matcher's terms.
  Similarity transform;
  double shiftX = 0, shiftY = 0, scaleError = 0, rotationDegrees = 0;
  // Set when the listed side fits only reflected.
  Reflection reflection = Reflection::None;
};

// The refusal of a solution t that lies beyond the tolerances, naming every
// tolerance it passes (turn, scale, shift).
PatternRefusal BeyondRefusal(const Similarity& t, PlanePoint centre,
                             const PatternTolerances& tolerances);
// The refusal of a listed side that fits only with its columns reversed
// (about any line along the columns) and then laid on by t: told as
// mirrored when t turns it by up to a quarter, otherwise as flipped (rows
// reversed, which is the same turned by a half), with the turn that is
// left when it passes the tolerance.
PatternRefusal ReflectedRefusal(const Similarity& t, const PatternTolerances& tolerances);
// Whether t lies within the tolerances.
bool WithinPatternTolerances(const Similarity& t, PlanePoint centre,
                             const PatternTolerances& tolerances);

// Nothing when no certain solution within the tolerances exists; refusal,
// when given, then receives why.
std::optional<PatternSolution> SolveStarPattern(const PatternProblem& problem,
                                                PatternRefusal* refusal = nullptr);

// The chance solution above which nothing is accepted: 1 in 1000.
inline constexpr double kLog10AcceptedFalseAlarm = -3.0;
// Fewer matched stars than this are never a solution, however sparse the list.
inline constexpr int kMinPatternMatches = 5;

}  // namespace velmora::stars
