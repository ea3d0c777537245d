// The Spotwell program: one run over a star match file (".shf", first run)
// or a centroid result file (".cnt", second run) in the working folder.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "centroid/fits_reader.h"

namespace velmora::spotwell {

// Runs the program with its command-line arguments (without the program
// name): the progress table goes to out, every message to err. Returns the
// exit status: 0 after a complete run, 1 after a fatal stop.
// whole_frame_bytes: the largest 16-bit frame held whole (see
// kWholeFrameBytes).
int RunSpotwell(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                std::size_t whole_frame_bytes = kWholeFrameBytes);

}  // namespace velmora::spotwell
