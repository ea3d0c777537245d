// Generation of a whole night into a folder: for every frame the FITS image,
// the catalogue star list, the object list and the truth table.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/skygen/field.h"

namespace velmora::skygen {

// Writes NAME_nn.fit, NAME_nn.gaia, NAME_nn.xy and NAME_nn.truth.csv for
// each frame into `folder` (made when missing) and returns the file names
// written. Files are written whole through a temporary name, so an
// interrupted run leaves no half file. Throws std::runtime_error when a file
// cannot be written.
std::vector<std::string> GenerateNight(const FieldDescription& field,
                                       const std::filesystem::path& folder);

}  // namespace velmora::skygen
