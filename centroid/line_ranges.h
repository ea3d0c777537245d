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
// point). Every evaluation of the line's fit works on them.
constexpr float FitWindowPixels(float r, float trail) {
  return 3.14159265f * r * r + 2.0f * r * trail;
}

// The largest aperture radius the centroid setup takes, pixels.
inline constexpr float kLargestSetupAperture = 30.0f;

// A window of more pixels than the widest point aperture the setup takes
// (radius 30, pi x 30^2 = 2827.4 pixels) is that of a long trail: its
// trail misfit works on the pixels near the trail only (FitContext), so
// that its work grows with the trail's length and width, not with the
// window's area.
inline constexpr float kPointWindowPixels = 2828.0f;

// The most pixels a line's fit window may hold: the aperture of the widest
// radius the setup takes about the longest trail (32827 pixels). A line
// beyond it is refused: a wider aperture about a long trail only adds sky.
inline constexpr float kMaxFitWindowPixels =
    FitWindowPixels(kLargestSetupAperture, kMaxTrailLength);

}  // namespace velmora::spotwell
