// The values a star or object line may give for the sizes that decide how
// much work its measurement is: a line beyond them is rejected where it is
// read, and no fit ends beyond them.
#pragma once

namespace velmora::spotwell {

// The largest aperture radius of a line, pixels: the setup's largest
// aperture with three of its largest steps (the object lines of the output
// phase) stays below it.
inline constexpr float kMaxApertureRadius = 50.0f;
// The longest trail (and the widest image) a line may give, pixels.
inline constexpr float kMaxTrailLength = 500.0f;

}  // namespace velmora::spotwell
