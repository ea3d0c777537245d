#include "stars/catalog_matching.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/progress.h"

namespace velmora::stars {
namespace {

// Found stars the wider searches lay onto the catalogue, brightest first.
constexpr int kWiderSearchStars = 1000;
// Found-star pairs of the votes and of the wider searches: longer than this.
constexpr double kMinReferencePairLength = 100;
// The last look for why a frame was refused: shifts up to this many times
// the maximum (and at least this many pixels), scales this many times the
// tolerance (at least 10 %), any turn.
constexpr double kLookShiftFactor = 4, kLookMinShift = 1000;
constexpr double kLookScaleFactor = 3, kLookMinScale = 0.10;
// A catalogue star lies at a trail's centre within this many pixels at
// least (more when the verified matches scatter farther).
constexpr double kTrailPlaceRadius = 3;

// The catalogue's working positions with the frame's columns reversed.
void ReverseCatalogueColumns(StarMatcher& matcher, int width) {
  for (int k = 0; k < matcher.catalogStarCount; ++k) {
    matcher.workX[k] = static_cast<float>(width) - matcher.workX[k];
  }
}

}  // namespace

int AcceptanceThreshold(int foundStars) {
  if (foundStars < 20) return 3;
  if (foundStars <= 50) return 5;
  return 15;
}

void TurnCatalogue(StarMatcher& matcher, int width, int height, uint8_t& catalogTurned,
                   double& positionAngle) {
  for (int k = 0; k < matcher.catalogStarCount; ++k) {
    matcher.workX[k] = static_cast<float>(width) - matcher.workX[k];
    matcher.workY[k] = static_cast<float>(height) - matcher.workY[k];
  }
  catalogTurned = catalogTurned == 0 ? 1 : 0;
  positionAngle += catalogTurned == 1 ? -180 : 180;
}

CatalogMatch MatchCatalogue(StarMatcher& matcher, const FrameStarList& frame, double& positionAngle,
                            uint8_t& catalogTurned, const CatalogMatchOptions& options) {
  CatalogMatch result;
  matcher.pairCount = 0;
  matcher.hitCount = 0;
  catalogTurned = 0;
  matcher.ForgetRefusals();
  if (matcher.catalogStarCount < 3) {
    result.refusal.text = "the catalogue list holds fewer than 3 stars";
    return result;
  }
  const auto stopped = [&] {
    result.hits = -1;
    result.stopped = true;
    result.refusal = {};
    result.refusal.text = "stopped";
    result.refusal.stopped = true;
    if (catalogTurned == 1) {
      TurnCatalogue(matcher, frame.width, frame.height, catalogTurned, positionAngle);
    }
    matcher.SetStopCheck({});
    return result;
  };
  matcher.SetFrame(frame.x, frame.y, frame.count, frame.width, frame.height);
  matcher.SetStopCheck(options.stop);

  const int listed = std::min(static_cast<int>(matcher.catalogStarCount), 4999);
  int n = options.speedOptimization ? std::min(frame.count, 25) : std::min(frame.count, 60);
  float magnitudeLimit = options.speedOptimization ? 18.5f : 20.0f;
  if (positionAngle != 0) matcher.TransformWorkingPositions(0, 0, 0, positionAngle);
  const int threshold = AcceptanceThreshold(frame.count);
  for (;;) {
    matcher.BuildPairs(listed, magnitudeLimit);
    matcher.pairCount = 0;
    matcher.hitCount = 0;
    {
      platform::ProgressScope progress("Processing", std::max(n - 1, 1));
      for (int i = 1; i <= n - 1; ++i) {
        progress.Step();
        for (int j = i; j <= n - 1; ++j) {
          if (options.stop && options.stop()) return stopped();
          const int a = i - 1, c = j;
          const double dx = frame.x[a] - frame.x[c];
          double dy = frame.y[a] - frame.y[c];
          if (dx * dx + dy * dy <= kMinReferencePairLength * kMinReferencePairLength) continue;
          if (dy == 0) dy = 0.0001;
          matcher.VoteReferencePair(std::sqrt(dx * dx + dy * dy), std::atan(dx / dy), frame.x[a],
                                    frame.y[a], frame.x[c], frame.y[c]);
        }
      }
    }
    const int kept = matcher.SolveFromVotes();
    if (matcher.Stopped()) return stopped();
    if (kept >= 15 || n >= 61 || magnitudeLimit >= 20) break;
    // Try the catalogue turned by 180 degrees, then more stars and fainter ones.
    TurnCatalogue(matcher, frame.width, frame.height, catalogTurned, positionAngle);
    if (catalogTurned == 0) {
      n = n + 25 > 60 ? 61 : n + 25;
      n = std::min(n, frame.count);
      magnitudeLimit += 1;
    }
  }
  // A solution that too few voted pairs bear out is refused by the count.
  auto tooFew = [&](int kept) {
    if (kept <= 0) return;
    PatternRefusal refusal;
    refusal.weight = 2;
    refusal.text = std::to_string(kept) + " star pairs bear the solution out, " +
                   std::to_string(threshold + 1) + " are needed";
    matcher.NoteRefusal(refusal);
  };
  // On a frame whose stars are trails, why its found stars and the
  // catalogue stars as the solution lays them do not agree with them.
  auto trailDisagreement = [&]() -> std::optional<std::string> {
    if (!frame.trails) return std::nullopt;
    if (auto why = TrailShapeDisagreement(*frame.trails, frame.shape)) return why;
    const std::optional<PatternSolution>& solution = matcher.LastSolution();
    if (!solution) return std::nullopt;
    std::vector<PlanePoint> listed;
    for (int k = 0; k < matcher.catalogStarCount; ++k) {
      listed.push_back({matcher.workX[k], matcher.workY[k]});
    }
    const MatchVerdict* verdict = solution->verdict ? &*solution->verdict : nullptr;
    return TrailPlaceDisagreement(*frame.trails, listed,
                                  verdict ? verdict->transform : solution->transform,
                                  std::max(kTrailPlaceRadius, verdict ? verdict->radius : 0.0));
  };
  auto accept = [&](int kept) {
    if (const std::optional<std::string> why = trailDisagreement()) {
      if (catalogTurned == 1) {
        TurnCatalogue(matcher, frame.width, frame.height, catalogTurned, positionAngle);
      }
      result.hits = matcher.hitCount;
      result.kept = 0;
      result.refusal = {};
      result.refusal.weight = 3;
      result.refusal.text = *why;
      matcher.SetStopCheck({});
      return result;
    }
    result.kept = kept;
    result.accepted = true;
    result.hits = matcher.hitCount;
    result.refusal = {};
    matcher.SetStopCheck({});
    return result;
  };
  int kept = matcher.SolveFromVotes();
  if (matcher.Stopped()) return stopped();
  if (kept > threshold) return accept(kept);
  tooFew(kept);
  // The brightest found stars may be missing from the list (a list cut at a
  // bright magnitude, saturated or blended stars left out of it) or the
  // brightest listed stars from the image: the solution is sought again
  // among many more found stars and every listed star, in both turns.
  const int hits = matcher.hitCount;
  const int deep = std::min(frame.count, kWiderSearchStars);
  auto widen = [&] {
    matcher.BuildPairs(listed, kNoMagnitudeLimit);
    matcher.AddReferenceStars(frame.x, frame.y, deep, kMinReferencePairLength);
    matcher.pairCount = 0;
    matcher.hitCount = hits;
  };
  for (int turn = 0; turn < 2 && deep > n; ++turn) {
    if (options.stop && options.stop()) return stopped();
    if (turn == 1) TurnCatalogue(matcher, frame.width, frame.height, catalogTurned, positionAngle);
    widen();
    kept = matcher.SolveFromVotes();
    if (matcher.Stopped()) return stopped();
    if (kept > threshold) return accept(kept);
    tooFew(kept);
  }
  if (catalogTurned == 1) {
    TurnCatalogue(matcher, frame.width, frame.height, catalogTurned, positionAngle);
  }
  // Nothing within the tolerances: one more look, with any turn and far
  // wider shifts and scales, tells a frame that a setting would mend
  // (pointed farther off than the maximum shift, turned by a quarter).
  const PatternTolerances wider{std::max(kLookShiftFactor * matcher.maxShift, kLookMinShift),
                                std::max(kLookScaleFactor * matcher.scaleTolerance, kLookMinScale),
                                180};
  if (matcher.StrongestRefusalDetail().weight < 3) {
    widen();
    matcher.hitCount = hits;
    if (const std::optional<PatternRefusal> beyond = matcher.LookBeyondTolerances(wider)) {
      matcher.NoteRefusal(*beyond);
    }
    if (matcher.Stopped()) return stopped();
  }
  // Still nothing: a frame seen the other way round than its list (a
  // camera that mirrors the sky, an orientation setting that does not
  // fit) is told by the list reversed, which is never taken as a match.
  if (matcher.StrongestRefusalDetail().weight < 3) {
    const std::vector<float> x = matcher.workX, y = matcher.workY;
    ReverseCatalogueColumns(matcher, frame.width);
    widen();
    matcher.hitCount = hits;
    const std::optional<Similarity> reversed = matcher.LookForTransform(wider);
    matcher.workX = x;
    matcher.workY = y;
    if (matcher.Stopped()) return stopped();
    if (reversed) matcher.NoteRefusal(ReflectedRefusal(*reversed, matcher.OwnTolerances()));
  }
  result.hits = matcher.hitCount;
  result.kept = 0;
  result.refusal = matcher.StrongestRefusalDetail();
  if (result.refusal.text.empty()) {
    result.refusal.text = "no pattern of the found stars is in the catalogue list";
  }
  // A frame whose stars are trails is told so, with what takes them.
  if (frame.trails && frame.trails->trailed) {
    const std::optional<std::string> pieces = TrailShapeDisagreement(*frame.trails, frame.shape);
    result.refusal.text +=
        "; " + (pieces ? *pieces : TrailsText(*frame.trails) + ": " + TrailsStep(*frame.trails));
  }
  matcher.SetStopCheck({});
  return result;
}

}  // namespace velmora::stars
