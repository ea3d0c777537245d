// Whether Gridfix can vouch for the objects' positions on the plate its
// rejection passes left. It refuses the plate, before any object is
// positioned on it, when
// - its standards, as read or as the final fit rests on them, leave fewer
//   to spare over the unknowns of an axis than the plate has terms, or too
//   few for the robust plate to set any aside: a wrong standard among them
//   bends the terms to fit it and nothing shows it (with none to spare the
//   plate passes through every standard and reads as exact);
// - it rests on the fewest standards checked, or its last rejection pass
//   would have left fewer, and its standards scatter about it beyond what
//   their measurements and a sky's share explain: the passes could not
//   reject the few wrong standards such a scatter may hide
//   (unchecked_scatter.h);
// - its standards scatter about it far beyond what their own measurements
//   explain: whatever was matched or measured there, it was not the stars'
//   places (a frame's stars measured as points where they are trails puts
//   every standard off along them), and no rejection makes such a plate
//   right;
// - one of the standards its final fit rests on lies far from the plate of
//   the others, and setting it aside would leave too few (or the user
//   ended the passes); or one that lies less far but moves an object
//   farther than the plate may be off there (setting it aside would move
//   the object as far); or two of few standards that the plate of the
//   others puts far off together, where each hid the other from the
//   one-at-a-time check, and setting both aside would leave too few;
// - it and the robust plate rest on different standards and put an object
//   farther apart than their scatter explains, and the passes could not
//   start again from the robust plate's standards (it is no judge of the
//   others, it takes back too few for the check, the user ended the
//   passes) or still disagree with it after they did: one of the two
//   holds a wrong standard.
// A plate vouched for leaves nothing in the log.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "reduction/gridfix.h"

namespace velmora::reduction {

// The fewest standards whose plate Gridfix checks: as many to spare over
// the unknowns of an axis as the plate has terms, and enough for the robust
// plate to set the worst of them aside.
int FewestStandardsToCheck(const BuildSettings& build);

// How far the plate may be off at an object where its leverage is
// `leverage`, for a scatter per axis (radians): three times its
// uncertainty there, and at least 1".
double MayBeOffAt(double scatter, double leverage);

// A standard that moves an object farther than the plate may be off there
// holds the plate where few others do: its own residual shows little of
// its offset, and twice the Chauvenet limit lets a wrong one pass. Such a
// standard counts as contradicted beyond this many times what explains its
// offset from the plate of the others; few right standards both move an
// object so far and lie that far from the plate of the others (in the
// vouching benchmark, 4 of 480 right plates at the fewest standards
// checked and 4 of 1920 from 1.5 times as many).
inline constexpr double kMovingLimit = 3.0;

// How far apart the passes' plate and the robust plate put one object.
struct ObjectDisagreement {
  double apart = 0;  // radians
  // What the standards' scatter explains of it: the RMS of the total,
  // radians.
  double explained = 0;
  // What it explains of each plate's own place there (the RMS of the
  // total, radians): the plate less certain there may be off by its own
  // share, the surer one may not.
  double passesAlone = 0, robustAlone = 0;
};

// The passes' plate (of the standards they kept) and the robust plate (of
// those it takes back) side by side: for each program object how far apart
// they put it (nothing apart where the two rest on the same standards),
// and of how many of the standards as read each plate explains the place.
// The scatter both are judged by is the smaller of the two plates' own
// (their residuals over the degrees of freedom each leaves, never below
// what the standards' stated errors and the file's digits explain), so
// that a wrong standard that swells one plate's scatter does not excuse
// the distance it causes; it is carried to each object through each
// plate's own design.
struct PlateComparison {
  std::vector<ObjectDisagreement> objects;
  int passesExplain = 0, robustExplain = 0;
};

// Nothing when either plate cannot be solved in the terms of all the
// standards.
std::optional<PlateComparison> ComparePlates(const InputTables& t, const PlateSolution& plate,
                                             const BuildSettings& build);

// The objects the two plates put farther apart than the scatter explains,
// each as a sentence that names it with both distances.
std::vector<std::string> ObjectsApart(const InputTables& t,
                                      const std::vector<ObjectDisagreement>& apart);

// The objects where the robust plate is the surer of the two and puts
// them farther from the passes' place than its own uncertainty there
// explains, each as a sentence that names it with the distance and both
// plates' uncertainties there. The
// passes' plate may pass such an object by within its own, larger
// uncertainty: it lost the standards that held it there, and the robust
// plate, which holds them, shows where it lies.
std::vector<std::string> ObjectsOffTheSurerRobustPlate(
    const InputTables& t, const std::vector<ObjectDisagreement>& apart);

// A standard of the final fit that the plate of the other standards puts
// far from its catalogue place: farther than twice the
// Chauvenet limit of the total offsets of so many standards, in units of
// what explains it there (the others' scatter, never below what their
// stated errors and the file's digits explain, and the others' plate's
// uncertainty at its place). Such a standard bends the plate towards it,
// and the closer to its edge it lies the less its own residual shows it;
// no plate of right standards holds one but by a chance far below one in
// a hundred. Judged `byObjects`, one that moves an object farther than the
// plate may be off there counts as contradicted from a lower limit: near
// the plate's edge such a standard's residual shows little of its offset,
// and the object takes nearly all of it.
struct ContradictedStandard {
  int at = 0;            // its place among the standards of the final fit
  double offset = 0;     // from the plate of the others, radians
  double deviation = 0;  // in units of what explains it
  double limit = 0;
  // The object that setting it aside moves farthest beyond what the
  // plate's scatter explains there, when it moves one so (-1 when not),
  // and by how much, radians.
  int object = -1;
  double moves = 0;
};
std::optional<ContradictedStandard> MostContradictedStandard(const InputTables& t,
                                                             const PlateSolution& plate,
                                                             const BuildSettings& build,
                                                             bool byObjects);

// The sentence that names it.
std::string ContradictionText(const InputTables& t, const ContradictedStandard& c);

// Throws GridfixError (a refusal of common/plate_refusals.h) with the
// reasons written on `out` as routine messages when the plate cannot be
// vouched for; writes nothing otherwise.
void VouchForPlate(const InputTables& t, const PlateSolution& plate, const BuildSettings& build,
                   std::ostream& out);

}  // namespace velmora::reduction
