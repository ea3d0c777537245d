// StarMatcher: the catalogue-star table of an image and the pattern matcher
// that lays it onto the image's found stars (or one image's stars onto
// another's, for the alignment runs).
//
// One list is turned into the listed pairs (BuildPairs, from the working
// positions); each pair of the other list, the reference pair, is compared
// with the listed pairs (VoteReferencePair): a pair of similar length and
// direction whose midpoint lies within the allowed shift is a hit and votes
// for its shift in a 2048 x 2048 grid. The hits are kept as a record of the
// voting; the solution itself (SolveFromVotes) comes from the stars behind
// it: the listed stars and the reference stars the votes named are laid onto
// each other by the pattern solver (pattern_solver.h), which fits the turn,
// scale and shift by least squares over the matched stars and accepts them
// only when the match is certain and lies within the tolerances. With the
// frame's found stars given (SetFrame), a solution is taken only when the
// whole frame bears it out (match_verification.h).
//
// Positions are pixels (column x, row y). Pair angles are radians,
// atan(dx / dy), measured from the row axis without orientation; angle
// differences and the rotation are degrees. A hit's shift is the reference
// midpoint minus the listed midpoint; its ratio is listed length over
// reference length.
//
// All tables are allocated once per record. The listed pairs are not stored:
// a reference pair finds the listed pairs that can be hits through a grid of
// the listed stars (a partner is placed by the shift, the length and the
// direction); the hits are still stored in listed-pair order, so results are
// those of a scan over the whole list.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/large_buffer.h"
#include "stars/match_verification.h"
#include "stars/pattern_solver.h"
#include "stars/point_grid.h"

namespace velmora::stars {

// What the matcher takes from the program's settings record. The desktop
// program fills it from its settings (maximum shift, maximum tilt, scale
// error tolerance, reference catalogue); the defaults are the settings'
// defaults.
struct MatchSettings {
  int32_t maxShift = 200;        // pixels
  double scaleTolerance = 0.02;  // largest accepted abs(1 - length ratio)
  double maxTilt = 2.0;          // degrees
  int32_t referenceCatalogId = 3;
};

// Reference catalogue choices.
enum CatalogChoice : int32_t {
  kCatalogNone = 0,
  kCatalogPpmxl = 1,
  kCatalogGaia = 3,
  kCatalogUserList = 4,
  kCatalogGaiaOther = 5,
};

inline constexpr int kMaxCatalogStars = 15000;
inline constexpr int kMaxHits = 15000;
inline constexpr int kVoteGridSize = 2048;
// A cell of the vote grid. The hits stored between two clears of the grid
// are at most kMaxHits, so no cell counts more: the smallest type that
// holds that keeps the grid at 8 MB (a cell stops at the type's top).
using VoteCount = uint16_t;
static_assert(kMaxHits <= std::numeric_limits<VoteCount>::max());
inline constexpr int kVoteGridSearched = 2000;  // cells 0 .. 1999 are searched
inline constexpr int kVoteGridCentre = 1000;    // the cell of shift 0
// The largest maximum shift whose votes all land in the searched cells; a
// larger setting is clamped to it.
inline constexpr int kMaxShiftLimit = 1000;
inline constexpr int kMaxListFiles = 100;  // paths SelectListFiles can hand back
inline constexpr float kNoMagnitudeLimit = 99.0f;

class StarMatcher {
 public:
  using SettingsSource = std::function<MatchSettings()>;

  // Without a source the matcher uses the settings' defaults.
  explicit StarMatcher(SettingsSource settings = {});
  StarMatcher(const StarMatcher&) = delete;
  StarMatcher& operator=(const StarMatcher&) = delete;

  // Where the tolerances and the catalogue choice come from; read again by
  // LoadTolerances, VoteReferencePair, SolveFromVotes and LoadCatalogList.
  void SetSettingsSource(SettingsSource settings);
  MatchSettings CurrentSettings() const;

  // --- table ---------------------------------------------------------------
  void AllocateWorkArrays();
  void FreeWorkArrays();
  // Clears the counters and copies the tolerances from the settings.
  void LoadTolerances();
  void ResetWorkingPositions();

  // Loads the catalogue star list of the settings' catalogue choice. name is
  // the image's path without extension; quiet is true in automatic
  // processing. 0 when a list was read (even with 0 stars), 1 when nothing
  // was read.
  int LoadCatalogList(const std::string& name, bool quiet);

  // Multiple-selection open-file picker over a filter text of description
  // and pattern pairs ("description|patterns|...|"). Fills names and
  // answers their number; 0 when cancelled or when more than maxFiles were
  // chosen. More than kMaxListFiles are refused with a message.
  int SelectListFiles(std::vector<std::string>& names, const std::string& filter, int maxFiles);

  // --- voting ----------------------------------------------------------------
  // Marks the pair lists as made (they need no room: see above).
  bool AllocatePairArrays(int n);
  void FreePairArrays();
  // Clears the vote grid and lists the pairs longer than 50 pixels among the
  // first n working positions whose magnitude is at most the limit (exactly
  // 99: no limit). Pairs are in the order (0,1), (0,2), ..., (1,2), ...
  void BuildPairs(int n, float magnitudeLimit);
  int ListedPairCount() const { return listedPairCount_; }
  // Compares one reference pair with every listed pair; answers the hits it
  // added (0 at once when 15000 hits are already stored). The pair's two
  // stars are remembered as reference stars for the solution either way.
  int VoteReferencePair(double length, double angle, double x1, double y1, double x2, double y2);
  // Lays the listed stars onto the reference stars the votes named (see
  // pattern_solver.h) and sets shiftX, shiftY (at the camera position),
  // scaleError and rotation from the fit (with a frame: the fit the whole
  // frame bears out, see SetFrame). Answers the voted reference pairs the
  // solution bears out (both stars matched, their listed stars a listed
  // pair); 0 means no solution, with the solution members 0.
  int SolveFromVotes();
  // The last solution of SolveFromVotes, when it found one.
  const std::optional<PatternSolution>& LastSolution() const { return solution_; }
  // Why the last SolveFromVotes found none (empty after a solution).
  const std::string& LastRefusal() const { return refusal_.text; }
  // The most telling refusal since ForgetRefusals (a solution beyond the
  // tolerances tells most): a search over several passes says that one.
  const std::string& StrongestRefusal() const { return strongest_.text; }
  const PatternRefusal& StrongestRefusalDetail() const { return strongest_; }
  void ForgetRefusals() {
    strongest_ = {};
    strongestWeight_ = -1;
  }
  // Keeps a refusal found elsewhere (a wider look for its cause) as the
  // strongest when it tells more.
  void NoteRefusal(const PatternRefusal& refusal);

  // The frame's found stars (brightest first) and its size: every solution
  // is then verified against them. Without a frame (the alignment runs)
  // the solver's own certainty decides.
  void SetFrame(const float* x, const float* y, int n, double width, double height);
  void ClearFrame();
  bool HasFrame() const { return frame_.has_value(); }
  // Asked now and then during a solution; true ends it with none and
  // Stopped() true. Called at most every few milliseconds.
  void SetStopCheck(std::function<bool()> stop);
  bool Stopped() const { return stopped_; }
  // Looks again, among the brightest stars only, for a solution within
  // wider tolerances, and answers why the frame was refused when one is
  // found beyond the matcher's own (nothing otherwise).
  std::optional<PatternRefusal> LookBeyondTolerances(const PatternTolerances& wider);
  // The same look, answering the transform the whole frame bears out
  // (within the wider tolerances or just beyond them), wherever it lies;
  // nothing when none stands out.
  std::optional<Similarity> LookForTransform(const PatternTolerances& wider);
  // The tolerances of the settings, in the solver's terms.
  PatternTolerances OwnTolerances() const {
    return {static_cast<double>(maxShift), scaleTolerance, maxTilt};
  }
  // Takes the first n stars of a list (brightest first) as reference stars
  // of the solution, and their pairs longer than minLength as if each had
  // been voted, without voting: the wider searches of the automatic
  // matching lay many more stars onto the catalogue than it votes.
  void AddReferenceStars(const float* x, const float* y, int n, double minLength);
  // Rotates (by -rotationDegrees), scales (by 1 - scaleError) about the
  // camera position and shifts every working position of the loaded stars.
  void TransformWorkingPositions(double shiftX, double shiftY, double scaleError,
                                 double rotationDegrees);

  // A cell written from outside: the next BuildPairs clears the whole grid.
  VoteCount& VoteCell(int row, int column) {
    cleanGridData_ = nullptr;
    return voteGrid[static_cast<size_t>(row) * kVoteGridSize + column];
  }

  // --- the record ------------------------------------------------------------
  std::vector<float> sourceX, sourceY;  // pixel position as read from the list
  std::vector<float> workX, workY;      // after the current shift, scale, rotation
  std::vector<double> decRad, raRad;
  std::vector<float> magnitude;
  float centreRa = 0, centreDec = 0;  // list centre, radians
  double cameraX = 0, cameraY = 0;    // rotation centre of the working positions
  double plateScale = 0;              // arcseconds per pixel
  int32_t catalogStarCount = 0;
  std::string listFileName;
  // Why the last LoadCatalogList refused the list it read (a star line too
  // short to hold a star), as a clause; empty otherwise. Shown by the reader
  // itself unless it was asked to be quiet.
  std::string listRefusal;
  int32_t pairCount = 0;  // listed pairs scanned by the last vote
  int32_t hitCount = 0;   // hits stored since the counters were cleared
  double lastShiftX = 0, lastShiftY = 0;
  uint8_t pairArraysAllocated = 0;
  int32_t maxShift = 200;
  double scaleTolerance = 0.02;
  double maxTilt = 2.0;
  double shiftX = 0, shiftY = 0;
  double scaleError = 0;
  double rotation = 0;  // degrees
  std::vector<double> hitScaleRatio, hitAngleDiff, hitShiftX, hitShiftY;
  std::vector<uint8_t> enabled;             // 1: the star takes part
  common::LargeBuffer<VoteCount> voteGrid;  // kVoteGridSize rows of kVoteGridSize cells

 private:
  struct PairGeometry {
    float length;
    float midX;
    float midY;
    float dx;
    float dy;
  };
  struct Candidate {
    uint32_t key;  // star indices k << 16 | l: listed-pair order
    double ratio, angleDiff, shiftX, shiftY;
  };

  void RefreshTolerances();
  void ForgetReferenceStars();
  int ReferenceStar(double x, double y);
  PairGeometry Geometry(int k, int l) const;
  int ReadList(const std::string& path, const std::string& bytes, bool quiet);

  // Clears the vote grid: only the cells voted since the last clear when
  // this is the grid that was cleared then, else every cell.
  void ClearVoteGrid();

  SettingsSource settings_;
  // The grid's cells voted since it was last cleared whole or cell by cell,
  // and the buffer that clear was on (a grid swapped in from outside, or one
  // written through VoteCell, holds cells nobody noted).
  std::vector<size_t> votedCells_;
  const VoteCount* cleanGridData_ = nullptr;
  // Positions of the first n stars when the pairs were built, the stars
  // that take part (index order) and the grid their pairs are found by.
  std::vector<float> pairStarX_, pairStarY_;
  std::vector<int> pairStars_;
  std::vector<PlanePoint> pairPoints_;
  std::optional<PointGrid> pairGrid_;
  int listedPairCount_ = 0;
  uint32_t lastPairKey_ = 0;
  std::vector<Candidate> candidates_;
  // The stars the solution lays onto the reference stars: every loaded star
  // within the last BuildPairs' magnitude limit, as placed then.
  struct SolverStar {
    PlanePoint position;
    float magnitude;
  };
  std::vector<SolverStar> solverStars_;
  std::vector<PlanePoint> listedAll_;
  // The reference stars named by the votes since the pairs were built, in
  // the order they first came, and the voted pairs between them.
  std::vector<PlanePoint> referenceStars_;
  std::unordered_map<uint64_t, int> referenceIndex_;
  std::vector<std::pair<int, int>> referencePairs_;
  // What the last solution was computed from, so that asking again gives it
  // at once.
  uint64_t votesChanged_ = 0;
  struct SolvedFor {
    uint64_t votes;
    int32_t maxShift;
    double scaleTolerance, maxTilt, cameraX, cameraY;
    uint64_t frame;
    bool operator==(const SolvedFor&) const = default;
  };
  std::optional<SolvedFor> solvedFor_;
  std::optional<PatternSolution> solution_;
  PatternRefusal refusal_;
  PatternRefusal strongest_;
  int strongestWeight_ = -1;
  int solutionKept_ = 0;
  // The frame the solutions are verified against: its found stars, and
  // every loaded star as placed by the last BuildPairs.
  std::optional<VerificationFrame> frame_;
  uint64_t frameChanged_ = 0;
  std::function<bool()> stop_;
  bool stopped_ = false;
  PatternProblem Problem() const;
};

// Votes every pair (a, c), a < c, of the first n stars of a found-star list
// into the matcher, in the order (0,1), (0,2), ..., (1,2), ...: pairs not
// longer than minLength are skipped, a row difference of exactly 0 becomes
// zeroDy. cancel, when given, is asked before every pair and stops the run;
// step, when given, is called once per first star. Answers the hits added,
// or -1 when cancelled.
struct StarPairVoting {
  double minLength = 0;
  double zeroDy = 0.0001;
  std::function<bool()> cancel;
  std::function<void()> step;
};
int VoteStarPairs(StarMatcher& matcher, const float* x, const float* y, int n,
                  const StarPairVoting& options);

}  // namespace velmora::stars
