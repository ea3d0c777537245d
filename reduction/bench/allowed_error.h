// How far from the truth an object of a synthetic field may come out on a
// plate that can be vouched for: 1" or 3 times what the noise explains on
// the least squares plate of the field's right standards (the object's own
// measurement and that plate's uncertainty at its place, both axes
// together), whichever is larger.
#pragma once

#include <vector>

#include "reduction/bench/synthetic_plate.h"

namespace velmora::reduction::synthetic {

// For each object of the field, radians; the plate of `order`.
std::vector<double> AllowedErrors(const FieldSpec& spec, const Field& field, int order);

// How far from the truth each object of the field comes out, radians, on
// that least squares plate itself: where it is beyond what AllowedErrors
// allows, no reduction of the field's measurements could have met it.
std::vector<double> RightPlateErrors(const FieldSpec& spec, const Field& field, int order);

}  // namespace velmora::reduction::synthetic
