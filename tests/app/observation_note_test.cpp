/*
 * Checks that NotePreset and ObservationNoteOf agree for an image's base name and marked lengths,
 * and that each preset's text starts with its note character.
 */
#include "app/core/observation_note.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace velmora::app;

TEST(ObservationNote, TrailedAndStackedImages) {
  struct Case {
    std::string name;
    std::vector<double> lengths;
    int preset;
    char note;
  };
  // A single length of 12 or NaN gives 't', while "a+b" gives 'K' even with a length. "+a+b", and
  // a zero first length, give '-'.
  for (const Case& c :
       {Case{"m1", {}, 0, '-'}, Case{"m1", {0.0}, 0, '-'}, Case{"m1", {12.0}, 27, 't'},
        Case{"m1", {0.0, 12.0}, 0, '-'}, Case{"m1", {NAN}, 27, 't'}, Case{"a+b", {}, 14, 'K'},
        Case{"a+b", {12.0}, 14, 'K'}, Case{"+ab", {12.0}, 27, 't'}, Case{"+a+b", {}, 0, '-'}}) {
    velmora::image::FitsImage image;
    image.baseName = c.name;
    image.markedLength = c.lengths;
    EXPECT_EQ(NotePreset(image), c.preset) << c.name;
    EXPECT_EQ(ObservationNoteOf(image), c.note) << c.name;
    EXPECT_EQ(kObservationNotes[static_cast<size_t>(c.preset)][0], c.note) << c.name;
  }
}
