/*
 * Sums weight, weight times column and weight times row in double, then divides; weights that
 * cancel to zero also return false and leave the centroid unchanged.
 */
#include "stars/scratch_record.h"

namespace velmora::stars {

bool ScratchRecord::IntensityCentroid(const float* weights, const int* columns, const int* rows,
                                      int n) {
  if (n < 1) return false;
  double s = 0, sx = 0, sy = 0;
  for (int k = 0; k < n; ++k) {
    s += weights[k];
    sx += static_cast<double>(columns[k]) * weights[k];
    sy += static_cast<double>(rows[k]) * weights[k];
  }
  if (s == 0) return false;
  centroidX = static_cast<float>(sx / s);
  centroidY = static_cast<float>(sy / s);
  return true;
}

}  // namespace velmora::stars
