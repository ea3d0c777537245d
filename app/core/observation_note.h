// The observation note of an astrometry run: the character the extractor
// puts into column 14 of a frame's report lines. The note a frame gets
// unless the user chooses another is one rule, used for the run options
// dialog's preset and by velmora-chain for every frame it measures, so that
// the desktop and the chain give one frame the same report line.
#pragma once

#include <array>

#include "image/fits_image.h"

namespace velmora::app {

// The observation notes of the run options, in list order; the first
// character of a line is its note.
extern const std::array<const char*, 33> kObservationNotes;

// The lines the rule below chooses.
constexpr int kTrailedImageNote = 27;  // "t - trailed image"
constexpr int kStackedImageNote = 14;  // "K - stacked image"

// The note line a frame gets: kTrailedImageNote when the box length of its
// first marked object is not 0 (a length that is not a number counts as not
// 0), kStackedImageNote when its base name holds a '+' after its first
// character (this wins), else 0 ("-", no note).
int NotePreset(const image::FitsImage& image);

// The note character of that line: 't', 'K' or '-'.
char ObservationNoteOf(const image::FitsImage& image);

}  // namespace velmora::app
