/*
 * Holds the list of observation note lines and chooses a frame's default line from the image. The
 * marked length can select the trailed line and a '+' in the base name the stacked line.
 * ObservationNoteOf takes the first character of the chosen line. The preset indexes
 * kObservationNotes, so it is one of 0, kTrailedImageNote or kStackedImageNote.
 */
#include "app/core/observation_note.h"

#include <string>

namespace velmora::app {

const std::array<const char*, 33> kObservationNotes = {
    "- - No Observation Notes",
    "A - earlier approximate position inferior",
    "a - sense of motion ambiguous",
    "B - bright sky/black or dark plate",
    "b - bad seeing",
    "c - crowded star field",
    "D - declination uncertain",
    "d - diffuse image",
    "E - at or near edge of plate",
    "F - faint image",
    "G - poor guiding",
    "g - no guiding",
    "H - hand measurement of CCD image",
    "I - involved with star",
    "K - stacked image",
    "k - stare-mode observation by scanning system",
    "M - measurement difficult",
    "m - image tracked on object motion",
    "N - near edge of lpate, measurement uncertain",
    "O - images out of focus",
    "P - position uncertain",
    "p - poor image",
    "R - right ascension uncertain",
    "r - poor distribution of referense stars",
    "S - poor sky",
    "s - streaked image",
    "T - time uncertain",
    "t - trailed image",
    "U - uncertain image",
    "u - unconfirmed image",
    "V - very faint image",
    "W - weak image",
    "w - weak solution"};

int NotePreset(const image::FitsImage& image) {
  int preset = 0;
  // A length that is not a number counts as not 0, as the comparison reads it.
  if (!image.markedLength.empty() && image.markedLength[0] != 0.0) preset = kTrailedImageNote;
  // The stacked check comes after the trailed one, so it overrides it: base name "m31+m32" gives
  // 14 even when a length is marked.
  const size_t plus = image.baseName.find('+');
  // A '+' as the first character does not count: "+x" keeps the earlier result.
  if (plus != std::string::npos && plus != 0) preset = kStackedImageNote;
  return preset;
}

char ObservationNoteOf(const image::FitsImage& image) {
  // Index 27 gives "t - trailed image" and so 't'; index 0 gives '-'.
  return kObservationNotes[static_cast<size_t>(NotePreset(image))][0];
}

}  // namespace velmora::app
