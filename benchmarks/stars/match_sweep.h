// Catalogue matching over versions of the sky generator's frames
// (benchmarks/stars/sweep_fields): each frame's own catalogue list turned,
// scaled, shifted or mirrored by a known amount, cut at a bright magnitude,
// or replaced by another sky's list, matched as the matching command does
// under the default and wide tolerances. Every version inside the
// tolerances must come out right, none outside them may be accepted.
#pragma once

#include <string>

namespace velmora::benchmarks {

struct SweepOptions {
  std::string folder = "stars_benchmark_sweep";
  int variants = 1;          // random signs and draws per version
  std::string fields;        // names, comma-separated; empty: every field
  std::string versions;      // only the versions whose name holds this
  std::string fieldsFolder;  // empty: benchmarks/stars/sweep_fields
  // When set, each version's frame and list are also written there, in a
  // folder per set of tolerances with its settings file (pellucor.ini) and
  // "outcomes.txt" (frame, expected, outcome here), for a run of
  // velmora-chain on the same versions (sweep_chain.sh).
  std::string versionsFolder;
};

int MatchSweepBenchmark(const SweepOptions& options);

}  // namespace velmora::benchmarks
