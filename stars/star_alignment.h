// Star-pattern alignment of one image onto another, and the search over the
// finder's minimum star length that the interactive and automatic star
// finding share with it.
//
// The alignment works on private copies of the images' display data (the
// images themselves are never searched): the reference copy's brightest
// stars (at most 40) are paired and voted, as reference pairs, against the
// pairs of the other copy's brightest stars in a private matcher. The shift
// is the matcher's solution: whole pixels that move the other image's stars
// onto the reference's.
#pragma once

#include <optional>
#include <vector>

#include "image/fits_image.h"
#include "stars/star_finder.h"
#include "stars/star_matcher.h"

namespace velmora::stars {

using image::FitsImage;

// One finder trial: find with the minimum length, restore the working mask
// from the display buffer, run the shape filter (removing off-shape stars
// only when removeOffShape is 1) and sort by flux. The image's filter switch
// is left as it was.
void RunStarFindingTrial(FitsImage& image, int marginX, int marginY, double minLength,
                         uint8_t removeOffShape);

// The same trial on the candidates of one fill of the mask (the mask is not
// touched): the list the trial above makes from that mask.
void RunStarFindingTrial(FitsImage& image, const StarCandidates& candidates, double minLength,
                         uint8_t removeOffShape);

struct MinimumLengthSearch {
  double keptLength = 0;   // the trial length with the most stars (a later tie wins)
  int lastTrialCount = 0;  // stars of the last (shortest) trial
  // The blobs of the mask the search filled, for the caller's final trial
  // (empty when the image has no buffers).
  StarCandidates candidates;
};

// Trials from startLength: after each, the length halves while above 5,
// else drops by 1; the search ends once it falls below 3 (at least one
// trial always runs). The mask is filled once and restored from the display
// buffer. No final run: the caller runs the kept length, from the
// candidates when the mask is unchanged.
MinimumLengthSearch SearchMinimumStarLength(FitsImage& image, int marginX, int marginY,
                                            double startLength, uint8_t removeOffShape);

// The same trials on the candidates of a mask filled elsewhere (a sparse
// mask): the record's buffers are not touched.
MinimumLengthSearch SearchMinimumStarLength(FitsImage& image, StarCandidates candidates,
                                            double startLength, uint8_t removeOffShape);

// A private copy of an image for star finding: size, levels and header of
// source, its display buffer in both 16-bit buffers, the shape filter's
// removal switched off.
void MakeAlignmentCopy(const FitsImage& source, FitsImage& copy);

inline constexpr int kMaxAlignmentStars = 40;

// The reference side of an alignment run: margins (from the reference
// image, used for every image), the kept minimum length and the reference
// stars that are paired.
struct AlignmentReference {
  int marginX = 0, marginY = 0;
  double keptLength = 0;
  std::vector<float> x, y;  // brightest first, at most kMaxAlignmentStars
};

// Finds the reference's stars. Every image of a run is cut at the
// detection level of its own sky (sky_noise.h).
AlignmentReference PrepareAlignmentReference(const FitsImage& reference);

struct AlignmentShift {
  double x = 0, y = 0;  // pixels, at the image centre
  int kept = 0;         // voted pairs the solution bears out
};

// The shift that lays other onto the reference; nothing when no solution
// was found (no stars, too few consistent votes).
std::optional<AlignmentShift> AlignToReference(const AlignmentReference& reference,
                                               const FitsImage& other,
                                               const MatchSettings& settings);

// The whole-pixel shift nearest to an alignment shift, for moving a picture
// by whole pixels (0 for a shift that is not a number).
int WholePixelShift(double shift);

// The shift to hand to an area-sampled picture shift of n x n samples a
// pixel (which moves by whole steps of 1 / n, cut towards zero) so that it
// moves by the step nearest to the alignment shift.
double SampledShift(double shift, int subSamples);

// Moves an 8-bit picture by whole pixels: rows of rowLength bytes (width
// of them used), image row r stored at r when bottomRowFirst, else at
// rows - 1 - r. Positive dx and dy move the content towards larger image x
// and y; what comes in is 0. A shift as large as the picture leaves 0.
void ShiftPictureBytes(const std::vector<uint8_t>& unshifted, std::vector<uint8_t>& shifted,
                       int rowLength, int width, int rows, int dx, int dy, bool bottomRowFirst);

}  // namespace velmora::stars
