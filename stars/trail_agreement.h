// Whether the found stars of a frame tracked on a fast mover, and the
// catalogue stars a match lays onto it, agree with the star trails the
// search found among its brightest stars (image/star_trails.h).
//
// On such a frame the found stars must be the trails, with their shape: the
// star match file hands that shape to Spotwell, which would otherwise fit
// points on the trails. And the catalogue stars must sit at the trails'
// centres: found stars that are pieces of the trails can bear out a match
// shifted along them, which would put every measure off along the trails.
// A frame whose stars disagree so is refused, with the trails named and
// the step that takes them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "image/star_trails.h"
#include "stars/similarity.h"

namespace velmora::stars {

// The typical shape of the found stars (what the star match file carries).
struct TypicalShape {
  float length = 0, width = 0;
  float tiltDegrees = 0;
};

// Why the typical shape is not the trails' (their length to within 10
// pixels, their axis to within 0.1 radian); nothing when it is, or when the
// frame's stars are no trails.
std::optional<std::string> TrailShapeDisagreement(const image::StarTrails& trails,
                                                  const TypicalShape& shape);

// Why the catalogue stars (listed, laid onto the frame by t) do not sit at
// the centres of the whole trails: most of the trails that hold a catalogue
// star within `radius` pixels of their axis hold it farther than that from
// their centre, at about one offset along them. Nothing otherwise.
std::optional<std::string> TrailPlaceDisagreement(const image::StarTrails& trails,
                                                  const std::vector<PlanePoint>& listed,
                                                  const Similarity& t, double radius);

// "the stars are trails of about 151 pixels at +30.0 degrees (58 found
// whole)", and what takes them: the star finding that keeps the whole
// trails alone, or with too few whole, the match made by hand with their
// shape. Both for a refusal's reason.
std::string TrailsText(const image::StarTrails& trails);
std::string TrailsStep(const image::StarTrails& trails);

// "the stars are trails of about 151 pixels at +30.0 degrees": trails of a
// length in pixels and a tilt in degrees (told as -89.9 to 90.1, the axis
// either way along).
std::string StarsAreTrailsText(double length, double tiltDegrees);

}  // namespace velmora::stars
