// Names around the expansion of tile-compressed FITS files (".fz").
#pragma once

#include <string>

namespace velmora::app {

// Whether a file is a compressed FITS file: its extension is "fz" in any
// case ("m1.fits.fz", "M1.FITS.FZ").
bool IsCompressedFitsName(const std::string& windowsPath);

// The file the expansion of a compressed file leaves beside it: the name
// without its ".fz", with ".fit" added when what is left carries no FITS
// extension, so that it opens as an image ("x.fits.FZ" -> "x.fits",
// "y.fz" -> "y.fit").
std::string ExpandedFitsName(const std::string& windowsPath);

}  // namespace velmora::app
