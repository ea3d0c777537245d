// The small files that let the astrometry step reduce a stacked image with
// the reference image's star measures: "stack.ref" names the reference
// image (folder and base name, no line end; read back by
// StackReferenceName), and "stack.shf" is a star match file for
// "stack.fit" that carries the six header lines of the reference's own.
#pragma once

#include <optional>
#include <string>

namespace velmora::pipeline {

// "stack.fit" and the six lines after the first of a reference star match
// file, each ended by CR LF; nothing when the file has fewer than 7 lines.
std::optional<std::string> StackMatchFileText(const std::string& referenceMatchBytes);

// folder + "stack.ref" holding folder + baseName. On failure shows
// "Create file error ..." followed by the path and answers false.
bool WriteStackReferenceFile(const std::string& folder, const std::string& baseName);

// folder + "stack.shf" from folder + baseName + ".shf". A missing reference
// file gives its path followed by " not found"; a file that cannot be
// written gives "error to create:  " followed by the path.
bool WriteStackMatchFile(const std::string& folder, const std::string& baseName);

}  // namespace velmora::pipeline
