// The expansion of a tile-compressed FITS file (".fz"), as the desktop's
// File > Open and velmora-chain make it: the outside tool funpack (Debian
// package libcfitsio-bin), started with an argument list, never through a
// shell, writes the expanded frame beside the compressed one, under the
// name ExpandedFitsName gives (compressed_fits_name.h).
//
// A compressed file is handed to the tool only when it holds every byte its
// headers promise (read from standard input, the tool would take a file cut
// short for a whole one and give its missing rows one value). The tool's
// output goes to a temporary file, which takes the expanded file's place
// only once it is whole, every data unit its headers promise there: one the
// disk had no room for is removed, and the reason said. A run killed
// meanwhile leaves that temporary file, which the next expansion of the
// same frame removes, and never a part of a frame under the frame's name.
#pragma once

#include <functional>
#include <string>

namespace velmora::app {

struct CompressedFitsExpansion {
  enum class Outcome {
    Expanded,       // the expanded file is there, this file's expansion
    NoTool,         // funpack is not installed
    NotAFile,       // a FIFO, a device, a folder: never handed to the tool
    NotWhole,       // the compressed file is cut short: never handed to the tool
    ToolFailed,     // funpack failed, or gave no whole frame (its reason in `reason`)
    WriteFailed,    // the expansion could not be written whole (a full disk)
    KeptDiffering,  // an expanded file of another content is there and was kept
    CannotRename,   // the expanded file could not take its name
  };
  Outcome outcome = Outcome::ToolFailed;
  std::string expandedName;  // Windows path
  // funpack's own words, what it gave, why the input was refused or why
  // the expansion could not be written.
  std::string reason;
};

// Expands the compressed file at windowsPath. An expanded file already
// there that holds what this expansion holds (but for the checksum cards
// funpack stamps: an earlier expansion, or the frame the compressed file
// was made from) stays and is the expanded file. One that differs
// (changed since: calibrated, marked, saved) is the user's work: it is
// replaced only when replaceDiffering, asked with a question naming both
// files, says so.
CompressedFitsExpansion ExpandCompressedFits(
    const std::string& windowsPath,
    const std::function<bool(const std::string& question)>& replaceDiffering);

}  // namespace velmora::app
