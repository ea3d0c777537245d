/*
 * Computes the mean, standard deviation and one-sigma clipped mean over rectangles of an image,
 * plus the centroid of a selection, for the statistics dialog. Every statistic walks its region
 * through ForEachValue, which visits each position of the region and substitutes 0 for positions
 * outside the image. The divisor is therefore the region's full Count. RecalculateStatistics runs
 * three passes per region and hands each formatted result to show as soon as it exists.
 */
#include "app/ui/settings/region_statistics.h"

#include <cmath>
#include <cstdio>

#include "stars/local_centroid.h"

namespace velmora::app {
namespace {

// Visits every position of the region row by row, reporting progress.
template <typename Visit>
void ForEachValue(const image::FitsImage& image, const PixelRegion& region,
                  const RowProgress& progress, Visit visit) {
  // An inverted row range gives 0 rows, so progress never receives a negative count, and the loop
  // below does nothing.
  const int rows = region.r1 < region.r0 ? 0 : region.r1 - region.r0 + 1;
  for (int r = region.r0; r <= region.r1; ++r) {
    // Progress gets the rows finished before this one: 0 of 100 on the first row, 99 of 100 on the
    // last.
    if (progress) progress(r - region.r0, rows);
    for (int c = region.c0; c <= region.c1; ++c) {
      // The image accessor wraps a column past a row's end into the next
      // row; here every position outside the image is 0.
      const bool inside = c >= 0 && c < image.width && r >= 0 && r < image.height;
      visit(inside ? static_cast<double>(image.PixelValueAt(c, r)) : 0.0);
    }
  }
  if (progress) progress(0, rows);
}

std::string Format(const char* format, double value) {
  // Sixty-four bytes hold the %10.2f and %7.2f results of ordinary values; snprintf truncates a
  // longer text instead of writing past the buffer.
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

double RegionMean(const image::FitsImage& image, const PixelRegion& region,
                  const RowProgress& progress) {
  const long long n = region.Count();
  double sum = 0;
  ForEachValue(image, region, progress, [&](double v) { sum += v; });
  // Positions outside the image are visited as 0, so n equals the number of visited values; an
  // empty region returns 0 instead of dividing by zero.
  return n == 0 ? 0.0 : sum / static_cast<double>(n);
}

double RegionSigma(const image::FitsImage& image, const PixelRegion& region, double mean,
                   const RowProgress& progress) {
  const long long n = region.Count();
  double sum = 0;
  ForEachValue(image, region, progress, [&](double v) { sum += (mean - v) * (mean - v); });
  // Population deviation, dividing by n rather than n - 1: values 1 and 3 with mean 2 give sqrt((1
  // + 1) / 2) = 1.
  return n == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(n));
}

double RegionClippedMean(const image::FitsImage& image, const PixelRegion& region, double mean,
                         double sigma, const RowProgress& progress) {
  if (region.Count() == 0) return 0.0;
  double sum = 0;
  long long n = 0;
  ForEachValue(image, region, progress, [&](double v) {
    // Both bounds are strict: with mean 10 and sigma 2, the values 8.5 and 11.9 are kept but 8 and
    // 12 are not.
    if (v > mean - sigma && v < mean + sigma) {
      sum += v;
      ++n;
    }
  });
  return n == 0 ? mean : sum / static_cast<double>(n);
}

void RecalculateStatistics(image::FitsImage& image, const StatisticsRect& selection,
                           const std::function<void(StatisticsValue, const std::string&)>& show,
                           const RowProgress& progress) {
  using V = StatisticsValue;
  // Sigma needs the mean and the clipped mean needs both, so the three passes run in this order,
  // each result shown before the next pass starts.
  auto region = [&](const PixelRegion& r, V meanId, V sigmaId, V clippedId) {
    const double mean = RegionMean(image, r, progress);
    show(meanId, Format("%10.2f", mean));
    const double sigma = RegionSigma(image, r, mean, progress);
    show(sigmaId, Format("%10.2f", sigma));
    show(clippedId, Format("%10.2f", RegionClippedMean(image, r, mean, sigma, progress)));
  };
  region({0, 0, image.width - 1, image.height - 1}, V::kImageMean, V::kImageSigma,
         V::kImageClippedMean);
  const int cx = image.width / 2, cy = image.height / 2;
  // For a 1000 x 800 image, cx 500 and cy 400 give columns 450..549 and rows 350..449, exactly 100
  // each; in a smaller image the part outside still counts as zeros.
  region({cx - 50, cy - 50, cx + 49, cy + 49}, V::kCentre100Mean, V::kCentre100Sigma,
         V::kCentre100ClippedMean);
  region({cx - 100, cy - 100, cx + 99, cy + 99}, V::kCentre200Mean, V::kCentre200Sigma,
         V::kCentre200ClippedMean);
  if (selection.IsEmpty()) return;
  // bottom is the lower row, so it becomes r0 and top becomes r1.
  region({selection.left, selection.bottom, selection.right, selection.top}, V::kSelectionMean,
         V::kSelectionSigma, V::kSelectionClippedMean);
  // Centre of the selection: left 10, right 21 gives column 10 + 11 / 2 = 15, and top 40, bottom
  // 30 gives row 40 - 10 / 2 = 35; odd spans round toward left and top.
  const int column = selection.left + (selection.right - selection.left) / 2;
  const int row = selection.top - (selection.top - selection.bottom) / 2;
  // If no centroid is found, the image centre is reported instead.
  double x = cx, y = cy;
  // On success LocalCentroid leaves its result in the image's marker, which is read back below; 8
  // is passed both to the search and to the background estimate.
  if (stars::LocalCentroid(image, column, row, 8, image.EstimateLocalBackground(column, row, 8))) {
    // The shown position is the marker less 0.5, so a marker at 120.5 is shown as 120.00.
    x = image.markerX - 0.5;
    y = image.markerY - 0.5;
  }
  show(V::kSelectionCentroidX, Format("%7.2f", x));
  show(V::kSelectionCentroidY, Format("%7.2f", y));
}

}  // namespace velmora::app
