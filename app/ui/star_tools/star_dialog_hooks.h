// The two dialogs the catalogue commands open and the star tools provide:
// the star-finding dialog and the matching adjustment dialog. The commands
// fill these records and call the functions; the dialogs' own files
// implement them.
#pragma once

#include <QString>

#include "image/display_bitmap.h"
#include "stars/star_matcher.h"

namespace velmora::app {

class ImageDocument;

// The texts the Star Finding command hands to the star-finding dialog.
struct StarFindingDialogTexts {
  QString minimumLength;  // "0"
  QString found;          // " found %5d  stars to %5d "
  QString length;         // "%4.1f" of the shape length
  QString width;          // "%4.1f" of the shape width
  QString tilt;           // "%+4.1f" of the shape angle
};

// Shows the star-finding dialog modally on the document's image (the dialog
// searches itself). True when it ended with OK.
bool RunStarFindingDialog(ImageDocument& document, const StarFindingDialogTexts& texts);

// What the Matching command hands to the matching adjustment dialog.
struct MatchingDialogInput {
  QString plateScaleText;  // "%2.3f"
  QString shiftXText;      // "%+5.0f"
  QString shiftYText;      // "%+5.0f"
  QString rotationText;    // "%+6.1f"
  QString scaleErrorText;  // "%8.4f"
  QString magnitudeText;   // "%+5.1f" of 22
  QString findText;        // "find  %d   ->  %d True"
  QString createText;      // "Create %s" with the star match file
  double plateScale = 0;   // arcseconds per pixel, also in the matcher
  image::Palette palette{};
  // The solution as the command found it.
  double shiftX = 0, shiftY = 0, scaleError = 0, rotation = 0;
};

// Shows the matching adjustment dialog modally. It clears the application's
// match-accepted flag when it opens and sets it whenever an adjustment is
// applied; under automatic processing it closes itself after 500 ms.
// True when the user moved the solution by hand in it.
bool RunMatchingDialog(ImageDocument& document, stars::StarMatcher& matcher,
                       const MatchingDialogInput& input);

}  // namespace velmora::app
