// pellucor2: removes the lines that hold an asterisk (an overflowed
// fixed-column field) from a result file, in place.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace velmora::linefilter {

// The content without its lines that contain '*'. Every kept line stays
// byte for byte as it was, its line end included; a last line without a line
// feed is a line too. Filtering a filtered text changes nothing.
std::string DropStarredLines(const std::string& content);

// The program: one argument, the file to rewrite. The rewrite goes through a
// temporary file, so a failure leaves the file as it was. Returns the exit
// status (0 after a rewrite, 1 after an error).
int RunLineFilter(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err);

}  // namespace velmora::linefilter
