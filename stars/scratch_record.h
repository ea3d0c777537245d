// ScratchRecord: a small record a caller makes on its stack before it calls
// the shared utilities (ephemeris readers, intensity centroid); it carries
// their side results. Never shared or stored.
#pragma once

#include <string>

namespace velmora::stars {

class ScratchRecord {
 public:
  std::string rateText;   // motion rate of the last ephemeris answer
  std::string paText;     // position angle of the last ephemeris answer
  std::string spareText;  // position text of the position readers
  float centroidX;        // last intensity centroid, column
  float centroidY;        // last intensity centroid, row
  double magnitude;       // magnitude of the position readers

  // The texts start empty; the numbers are left unset, as callers write
  // them before they read them.
  ScratchRecord() {}  // NOLINT: leaves the numbers unset on purpose

  // Weighted mean position of n samples; false (centroid unchanged) when n
  // is below 1 or the weights sum to 0, so no NaN ever comes out.
  bool IntensityCentroid(const float* weights, const int* columns, const int* rows, int n);
};

}  // namespace velmora::stars
