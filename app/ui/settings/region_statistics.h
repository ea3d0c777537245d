// Statistics of a rectangle of an image's float pixels, for the statistics
// dialog. Window-free. A position outside the image counts as 0.
#pragma once

#include <functional>
#include <string>

#include "image/fits_image.h"

namespace velmora::app {

// A region of columns c0..c1 and rows r0..r1, both ends included.
struct PixelRegion {
  int c0 = 0, r0 = 0, c1 = -1, r1 = -1;
  long long Count() const {
    return c1 < c0 || r1 < r0 ? 0 : static_cast<long long>(c1 - c0 + 1) * (r1 - r0 + 1);
  }
};

// Called at the start of every row with the rows done and the row count,
// and with (0, rows) when a pass ends.
using RowProgress = std::function<void(int done, int rows)>;

double RegionMean(const image::FitsImage& image, const PixelRegion& region,
                  const RowProgress& progress = {});
double RegionSigma(const image::FitsImage& image, const PixelRegion& region, double mean,
                   const RowProgress& progress = {});
// Mean of the values strictly within one sigma of the mean. A region whose
// values all lie on the mean (sigma 0), or where no value is strictly inside,
// has its plain mean.
double RegionClippedMean(const image::FitsImage& image, const PixelRegion& region, double mean,
                         double sigma, const RowProgress& progress = {});

// The selection of the statistics dialog: columns left..right, rows
// bottom..top (top is the higher row); all 0 means none.
struct StatisticsRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool IsEmpty() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
};

// The values of the statistics dialog, one field each.
enum class StatisticsValue {
  kImageMean,
  kImageSigma,
  kImageClippedMean,
  kCentre100Mean,
  kCentre100Sigma,
  kCentre100ClippedMean,
  kCentre200Mean,
  kCentre200Sigma,
  kCentre200ClippedMean,
  kSelectionMean,
  kSelectionSigma,
  kSelectionClippedMean,
  kSelectionCentroidX,
  kSelectionCentroidY,
};

// The recalculation of the statistics dialog: whole image, the 100 x 100
// and 200 x 200 boxes around the centre, the selection and its centroid.
// show(value, text) gets each value as soon as it is known. The centroid
// moves the image's marker.
void RecalculateStatistics(
    image::FitsImage& image, const StatisticsRect& selection,
    const std::function<void(StatisticsValue value, const std::string& text)>& show,
    const RowProgress& progress = {});

}  // namespace velmora::app
