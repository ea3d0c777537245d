// The tangent point of the projection: the optical axis. A plate polynomial
// about another point cannot follow the projection (the error grows with
// the offset times the square of the field's radius), so the point matters
// on wide fields and for the linear plate most of all.
//
// Two points offer themselves. The AXIS line is the axis the input states:
// right for a chip whose optical axis lies off the chip (a mosaic, an
// off-axis camera), but minutes of arc off when it comes from a header's
// wrong pointing. The camera object marks the pixel of the optical axis of
// a camera centred on it, and its sky position on the plate is then the
// axis. Each is wrong in the other's case, so the standards decide: the
// plate is solved about both with the same robust fit, which neither a few
// standards nor up to 30 % wrong ones can mislead, and the point whose
// plate leaves the smaller trimmed offsets is taken, the stated axis on a
// tie. Both fits see the same measurements, so their noise adds alike to
// both; where the difference is too small to see, so is that of the
// positions.
#pragma once

#include <iosfwd>

#include "reduction/gridfix.h"
#include "reduction/robust_plate.h"

namespace velmora::reduction {

// Sets the tables' tangent point (t.ra0, t.dec0) and prints on `out` which
// point was taken and why. Returns the robust plate of all standards about
// it (not solved when there are too few standards).
RobustPlate SettleTangentPoint(InputTables& t, const BuildSettings& build, std::ostream& out);

}  // namespace velmora::reduction
