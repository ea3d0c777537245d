// The stacked image's centroid files: the astrometric solution of the image
// "stack" reduces it with the reference image's star measures, so stack.ast
// and stack.cnt are rebuilt from the reference image's ".ast" and ".cnt"
// files followed by the stacked image's own measures (its stack.cnt after the
// eighth line).
#pragma once

#include <optional>
#include <string>

namespace velmora::pipeline {

// The reference image's folder and base name: the first line of stack.ref,
// at most 254 characters, without a line end.
std::string StackReferenceName(const std::string& stackRefBytes);

// Everything after the eighth line (lines end with a line feed); empty when
// there are eight lines or fewer.
std::string StackTail(const std::string& stackCntBytes);

// Rebuilds stack.ast and stack.cnt in imageFolder (which ends with a
// backslash). On a failure shows its message and returns false; a file is
// only ever replaced whole.
bool RebuildStackFiles(const std::string& imageFolder);

}  // namespace velmora::pipeline
