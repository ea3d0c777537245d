// Star finding on the sky generator's frames with a sky that rises across
// the frame, against their truth tables, beside source-extractor.
#pragma once

#include <string>

namespace velmora::benchmarks {

// Makes the frames in folder (once) and prints completeness by
// signal-to-noise ratio and false detections for each gradient.
int GradientBenchmark(const std::string& folder);

}  // namespace velmora::benchmarks
