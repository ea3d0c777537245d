// astropy (python3-astropy) as a test's outside reader of a FITS file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::testing {

// What astropy reads of the native file, one line per unit (kind, name,
// shape, type and first value of its data as astropy scales it, a digest
// of the data), after its own check of the file; "astropy refused: ..."
// with its words when the check fails. Nothing when astropy is not
// installed.
std::optional<std::string> AstropyUnits(const std::filesystem::path& file);

}  // namespace velmora::testing
