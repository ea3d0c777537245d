// The star finder: turns the star mask of an image into its found-star list.
//
// The mask is the image's backup buffer (a pixel belongs to a candidate when
// it is not 0); the search consumes it, clearing every pixel a fill takes, so
// callers copy the display buffer over it again before the next search. The
// display buffer is only read, for the width and length walks, which stop at
// the first pixel not above the level the mask was cut at there (the image's
// starMaskLevels, or its starMaskLevel; twice the background level while no
// search has set either). A mask kept as its pixels above the cut alone
// (sparse_star_mask.h) is searched the same way: the pixels its fills take
// are marked in it, and the walks read its values; the stars found are the
// same.
//
// Every 4-connected blob of 6 to 5999 pixels that stays inside the margins
// and has a plausible shape becomes one found star (at most 9999), with its
// intensity-weighted centre, flux, length, width and axis angle. A fill
// stops growing at 3999 pixels, and the rest of its blob waits for later
// fills, unless the whole blob is a star trail (three times longer than
// wide, up to 500 pixels long less its width): such a trail, of however
// many pixels, is one found star at its centre. A stopped run
// (platform/stop_request.h) ends the scan between rows.
#pragma once

#include <vector>

#include "image/fits_image.h"
#include "stars/sparse_star_mask.h"

namespace velmora::stars {

using image::FitsImage;
using image::kMaxBlobPixels;
using image::kMaxFoundStars;

// A fill stops growing from a pixel once it has taken this many pixels.
inline constexpr int kBlobGrowthStop = 3999;
inline constexpr int kMinBlobPixels = 6;

// Display buffer value at index row * width + column; 0 when that index is
// outside the image (column and row are not checked one by one, so a column
// past either edge reads the neighbouring row).
int DisplayValueAt(const FitsImage& image, int column, int row);

// Empties and refills the found-star list. "No image !" without buffers.
void FindStars(FitsImage& image, int marginX, int marginY, double minLength);

// Every blob a search accepts whatever its length, measured, in scan order:
// what FindStars keeps for any minimum length is the first 9999 of them at
// least that long. The searches over several minimum lengths fill once.
struct StarCandidates {
  std::vector<float> x, y, flux, length, width, angle;
};

// The scan and fill of FindStars, keeping every measured blob: consumes the
// mask as FindStars does and leaves the found-star list empty. "No image !"
// without buffers.
void FindStarCandidates(FitsImage& image, int marginX, int marginY, StarCandidates& candidates);

// The same over a star mask kept as its pixels above the cut alone (the
// streamed search of a frame never held whole): its pixels are taken as
// the fills go, and the walks read its values. The record's buffers are
// not touched.
void FindStarCandidates(FitsImage& image, SparseStarMask& mask, int marginX, int marginY,
                        StarCandidates& candidates);

// The found-star list FindStars(minLength) would have made from the mask the
// candidates came from.
void SelectStars(FitsImage& image, const StarCandidates& candidates, double minLength);

// Takes the blob holding (column, row) into the blob arrays and clears it
// from the mask. Callers set blobPixelCount to 0 and blobInside to 1 first.
void FloodFillBlob(FitsImage& image, int column, int row);

// Measures the stored blob into the found-star entry at index starCount;
// false rejects it.
bool MeasureBlobShape(FitsImage& image, int pixelCount);

// Least-squares line of `second` as a function of `first` over n pairs; sets
// lineFitSlope, lineFitIntercept and lineFitCorrelation and answers where the
// line crosses 0. A degenerate fit (all `first` equal, or a horizontal line)
// gives slope 0 and a crossing and correlation of 0, never NaN.
double FitLine(FitsImage& image, const int* first, const int* second, int n);

}  // namespace velmora::stars
