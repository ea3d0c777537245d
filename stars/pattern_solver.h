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
// solution is accepted only when the number of reference stars that land on
// listed stars is far beyond what the density of the listed stars gives by
// chance, counted over every essentially different solution the tolerances
// allow (a false-alarm rule, not a bare count), and when its shift, scale
// and turn lie within the tolerances.
//
// The search looks a little beyond the tolerances too: a frame whose true
// transform lies just outside them can still lay part of its stars onto the
// list with a transform just inside (the stars near the turning point agree
// with either). When a solution beyond the tolerances explains the stars
// better than the best one inside, the true transform is the one beyond,
// and the frame is refused.
//
// When the brightest stars of one side are missing from the other (a list
// cut at a bright magnitude, saturated stars left out), the seeds come from
// ever fainter windows of the reference stars before the search gives up.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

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
};

// Nothing when no certain solution within the tolerances exists; refusal,
// when given, then receives why ("the best fit turns the list by 2.41
// degrees, beyond the 2.00 allowed" ...).
// weight, when given, receives how much the refusal tells: 3 a solution
// beyond the tolerances, 2 an uncertain one, 1 none, 0 too little to search.
std::optional<PatternSolution> SolveStarPattern(const PatternProblem& problem,
                                                std::string* refusal = nullptr,
                                                int* weight = nullptr);

// The chance solution above which nothing is accepted: 1 in 1000.
inline constexpr double kLog10AcceptedFalseAlarm = -3.0;
// Fewer matched stars than this are never a solution, however sparse the list.
inline constexpr int kMinPatternMatches = 5;

}  // namespace velmora::stars
