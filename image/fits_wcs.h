// The world coordinates of a frame follow its pixels.
//
// When the pixels move under the sky (a flip, a mirror, a turn by 180
// degrees, a shift, a 2 x 2 binning), the header's world-coordinate cards
// are rewritten so that every pixel keeps its sky position: the reference
// pixel (CRPIXj), the matrix in whichever form the header gives it (CDi_j;
// PCi_j, also in the old PC00i00j spelling; CDELTi, with or without
// CROTA2) and the SIP distortion terms (A_p_q, B_p_q, AP_p_q, BP_p_q).
// Alternate descriptions (a letter after the keyword) follow as well.
//
// FITS pixel coordinates count the centre of the first pixel as 1; the
// image buffers, the star lists, Spotwell and Gridfix count it as 0.
#pragma once

#include <functional>
#include <string>

namespace velmora::image {

inline double ZeroBasedFromFitsPixel(double fitsPixel) { return fitsPixel - 1.0; }
inline double FitsPixelFromZeroBased(double zeroBased) { return zeroBased + 1.0; }

// A change of the pixel grid under the sky, axis by axis: the pixel at
// FITS coordinate p comes to scale * p + offset. The scale has the same
// size on both axes; its sign says whether the axis is reversed.
struct PixelGridChange {
  double scale[2] = {1, 1};
  double offset[2] = {0, 0};
};

PixelGridChange RowsReversed(int height);    // vertical flip
PixelGridChange ColumnsReversed(int width);  // mirror
PixelGridChange TurnedBy180(int width, int height);
PixelGridChange Shifted(double dx, double dy);  // the picture moves by dx, dy
PixelGridChange Binned2x2();

// Makes the card that holds `value` for `keyword` (without trailing
// blanks); oldCard is the card it replaces, empty for a new one.
using WcsCardMaker = std::function<std::string(const std::string& keyword, double value,
                                               const std::string& oldCard)>;

// The plain form: the shortest exact value, the old card's comment.
std::string PlainWcsCard(const std::string& keyword, double value, const std::string& oldCard);

// Rewrites the world-coordinate cards of header (whole 80-byte cards ending
// with END; it may grow by a block) for the change. Cards that are absent
// stay absent, except that a PC matrix whose sign must change on an entry
// the header leaves to its default gets that card.
void ApplyPixelGridChange(std::string& header, const PixelGridChange& change,
                          const WcsCardMaker& makeCard = PlainWcsCard);

}  // namespace velmora::image
