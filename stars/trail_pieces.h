// Pieces of star trails that the star mask broke apart.
//
// A faint star trail breaks in the mask wherever the noise dips below the
// cut: the finder gives its pieces as found stars that lie on one line
// along the trails' axis, end to end, with gaps of a few to a few tens of
// pixels. Two such pieces can be alike in length by chance, so a found
// star is a whole trail only when no other piece continues it.
#pragma once

#include <vector>

#include "image/fits_image.h"

namespace velmora::stars {

class TrailPieces {
 public:
  // The found stars of the image that lie along `axis` (radians, as the
  // found stars' angles), `onAxis` telling which.
  TrailPieces(const image::FitsImage& image, float axis, const std::vector<bool>& onAxis);

  // How far found star j and the stars of the axis that continue it on its
  // line, end to end, reach along the axis: its own length when none does.
  float RunLength(int j) const;

  // Whether other stars continue found star j by more than `deviation`
  // pixels beyond its length: it is a piece of a longer trail.
  bool IsPiece(int j, double deviation) const;

 private:
  struct Place {
    float along = 0, across = 0, half = -1;  // half < 0: not along the axis
  };
  std::vector<Place> places_;
  std::vector<float> lengths_;
};

}  // namespace velmora::stars
