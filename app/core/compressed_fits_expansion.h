// The expansion of a tile-compressed FITS file (".fz"), as the desktop's
// File > Open and velmora-chain make it: the outside tool funpack (Debian
// package libcfitsio-bin), started with an argument list, never through a
// shell, writes the expanded frame beside the compressed one, under the
// name ExpandedFitsName gives (compressed_fits_name.h).
//
// The tool writes a temporary file of its own, which takes the expanded
// file's place only once it is whole: a run killed meanwhile leaves that
// temporary file, which the next expansion of the same frame removes, and
// never a part of a frame under the frame's name.
#pragma once

#include <functional>
#include <string>

namespace velmora::app {

struct CompressedFitsExpansion {
  enum class Outcome {
    Expanded,       // the expanded file is there, this file's expansion
    NoTool,         // funpack is not installed
    NotAFile,       // a FIFO, a device, a folder: never handed to the tool
    ToolFailed,     // funpack failed (its reason in `reason`)
    KeptDiffering,  // an expanded file of another content is there and was kept
    CannotRename,   // the expanded file could not take its name
  };
  Outcome outcome = Outcome::ToolFailed;
  std::string expandedName;  // Windows path
  std::string reason;        // funpack's own words, or the refusal of the input
};

// Expands the compressed file at windowsPath. An expanded file already
// there that differs from this expansion (changed since: calibrated,
// marked, saved) is the user's work: it is replaced only when
// replaceDiffering, asked with a question naming both files, says so.
CompressedFitsExpansion ExpandCompressedFits(
    const std::string& windowsPath,
    const std::function<bool(const std::string& question)>& replaceDiffering);

}  // namespace velmora::app
