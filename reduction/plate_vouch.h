// Whether Gridfix can vouch for the objects' positions on the plate its
// rejection passes left. It refuses the plate, before any object is
// positioned on it, when
// - its standards leave fewer to spare over the unknowns of an axis than
//   the plate has terms, or too few for the robust plate to set any aside:
//   a wrong standard among them bends the terms to fit it and nothing shows
//   it (with none to spare the plate passes through every standard and
//   reads as exact), or
// - the robust plate is no judge of the standards (it takes back too few of
//   them to check its own terms) and puts an object farther from where the
//   passes' plate puts it than the standards' scatter explains: one of the
//   two plates holds a wrong standard, and nothing tells which.
// Where the robust plate is a judge, the passes were checked against it
// already. A plate vouched for leaves nothing in the log.
#pragma once

#include <iosfwd>
#include <optional>
#include <vector>

#include "reduction/gridfix.h"

namespace velmora::reduction {

// The fewest standards whose plate Gridfix checks: as many to spare over
// the unknowns of an axis as the plate has terms, and enough for the robust
// plate to set the worst of them aside.
int FewestStandardsToCheck(const BuildSettings& build);

// How far apart the passes' plate and the robust plate put one object.
struct ObjectDisagreement {
  double apart = 0;  // radians
  // What the scatter of the robust plate (at least what the file's digits
  // give) explains: the RMS of the total, radians.
  double explained = 0;
};

// For each program object: how far the plate of the standards the passes
// kept and the robust plate put it apart (nothing apart where the two rest
// on the same standards). Nothing when either plate cannot be solved in the
// terms of all the standards.
std::optional<std::vector<ObjectDisagreement>> DisagreementAtObjects(const InputTables& t,
                                                                     const PlateSolution& plate,
                                                                     const BuildSettings& build);

// Throws GridfixError (a refusal of common/plate_refusals.h) with the
// reasons written on `out` as routine messages when the plate cannot be
// vouched for; writes nothing otherwise.
void VouchForPlate(const InputTables& t, const PlateSolution& plate, const BuildSettings& build,
                   std::ostream& out);

}  // namespace velmora::reduction
