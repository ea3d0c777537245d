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

// The pixels of a line's fit window: its aperture, every pixel within the
// radius r of its centre, or of its trail of length `trail` (0 for a
// point). Every evaluation of the line's fit sums over them, a few hundred
// to thousands of evaluations a turn, so they are what a line's work grows
// with: a long trail with a wide aperture makes a window of thousands.
inline float FitWindowPixels(float r, float trail) {
  return 3.14159265f * r * r + 2.0f * r * trail;
}

// The most pixels a line's fit window may hold: the aperture of the largest
// radius the setup takes (30 pixels) about a point. A trail's aperture may
// be no larger, so that no combination of a line's accepted sizes makes its
// work more than that of the widest point aperture.
inline constexpr float kMaxFitWindowPixels = 2828.0f;  // pi x 30^2 = 2827.4

}  // namespace velmora::spotwell
