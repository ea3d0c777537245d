// Star finding on the sky generator's fields (benchmarks/stars/fields)
// against their truth tables, beside source-extractor.
#pragma once

#include <string>

namespace velmora::benchmarks {

// Makes each field's frame in folder (once) and prints, for the automatic
// star search and for source-extractor, completeness by signal-to-noise
// ratio, false detections and time (the median of `runs` searches).
int FieldsBenchmark(const std::string& folder, int runs);

}  // namespace velmora::benchmarks
