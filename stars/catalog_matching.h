// The automatic matching of a frame's found stars against its catalogue
// list, and the decision whether the match is accepted: the pair-voting
// passes with the 180-degree retry, the wider searches among more found
// stars, and the acceptance of a solution the whole frame bears out
// (match_verification.h) that lies within the tolerances and keeps more
// voted pairs than the frame's star count asks for, and on a frame whose
// stars are trails, one that agrees with them. The desktop program's
// Matching command, its automatic processing and velmora-chain all decide
// here.
#pragma once

#include <cstdint>
#include <functional>

#include "stars/pattern_solver.h"
#include "stars/star_matcher.h"
#include "stars/trail_agreement.h"

namespace velmora::stars {

// What the matching reads of the frame: its found stars, brightest first,
// and its size.
struct FrameStarList {
  const float* x = nullptr;
  const float* y = nullptr;
  int count = 0;
  int width = 0, height = 0;
  // The star trails the search found among the brightest stars, and the
  // found stars' typical shape: a frame whose stars are trails is matched
  // only when its found stars and the catalogue stars agree with the trails
  // (trail_agreement.h).
  const image::StarTrails* trails = nullptr;
  TypicalShape shape;
};

struct CatalogMatchOptions {
  bool speedOptimization = true;
  // Asked between voted pairs and, every few milliseconds, during the
  // solutions; true stops the matching.
  std::function<bool()> stop;
};

struct CatalogMatch {
  // The matcher's hit count after the last pass; -1 when stopped, 0 with
  // fewer than 3 catalogue stars.
  int hits = 0;
  // The voted pairs the solution bears out (0 without one).
  int kept = 0;
  bool accepted = false;
  bool stopped = false;
  // Why the match was not accepted (empty text when it was).
  PatternRefusal refusal;
};

// Kept voted pairs a match needs for a number of found stars: more than 3
// below 20 stars, more than 5 up to 50, more than 15 beyond.
int AcceptanceThreshold(int foundStars);

// The catalogue's working positions turned by 180 degrees within the frame
// (or back): catalogTurned flips and the position angle follows.
void TurnCatalogue(StarMatcher& matcher, int width, int height, uint8_t& catalogTurned,
                   double& positionAngle);

// Matches the matcher's loaded list (working positions as predicted) onto
// the frame: turns the list by the position angle, votes and solves in
// passes, and decides. With the match accepted the matcher holds its
// solution (against the list turned by the position angle, and by 180
// degrees more when catalogTurned is 1); without it the list is left as
// the passes left it, unturned. positionAngle and catalogTurned are the
// image's, read and written as the passes turn the list.
CatalogMatch MatchCatalogue(StarMatcher& matcher, const FrameStarList& frame, double& positionAngle,
                            uint8_t& catalogTurned, const CatalogMatchOptions& options);

}  // namespace velmora::stars
